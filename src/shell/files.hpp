#pragma once
// File conventions shared by every command that touches a file: a missing file reads as nothing and
// removes as success, a write creates its folders first, JSON files are written pretty with a final
// newline. Every failure is a velto::Error naming the path and the system's reason.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto {

// "Could not read {path}: {error}" for anything but a missing file (a folder and invalid UTF-8 too).
std::optional<std::string> read_optional_file(const std::filesystem::path& path);

// Creates missing parent folders ("Could not create {folder}: {error}"), then replaces the file
// ("Could not write {path}: {error}").
void write_file_creating_dirs(const std::filesystem::path& path, std::string_view bytes);

// Two-space pretty JSON, keys in ascending byte order, final "\n".
std::string pretty_json_text(const nlohmann::json& value);
void write_json_pretty(const std::filesystem::path& path, const nlohmann::json& value);

// "Could not remove {path}: {error}"; a missing file is success.
void remove_file_if_present(const std::filesystem::path& path);

}  // namespace velto
