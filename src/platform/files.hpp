#pragma once
// File conventions shared by every command that touches a file: a missing file reads as nothing and
// removes as success, a write creates its folders first and replaces the file whole, JSON files are
// written pretty with a final newline. Every failure is a velto::Error naming the path and the
// system's reason.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"

namespace velto {

// "Could not read {path}: {error}" for anything but a missing file (a folder and invalid UTF-8 too).
// Only a regular file of at most `max_bytes` is read: a pipe, a device or a larger file fails at once
// ("not a regular file", "larger than {max_bytes} bytes"). Each kind of file has its own cap.
std::optional<std::string> read_optional_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                              const platform::FileOps& ops = platform::system_file_ops());
// The same for a file whose bytes need not be text (sealed data): no UTF-8 check.
std::optional<std::string> read_optional_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                    const platform::FileOps& ops = platform::system_file_ops());

// Creates missing parent folders ("Could not create {folder}: {error}"), then replaces the file
// ("Could not write {path}: {error}"): the bytes go to a temporary file beside it, synced, that is
// renamed over it, so a reader never sees half a file, not even when the program dies mid-write. A
// symbolic link is followed and its target replaced; an existing file keeps its permissions. An
// existing file with more than one hard link, or in a folder that takes no new file, is overwritten
// in place instead: a failed write there puts the old bytes back, but a crash mid-write can tear it.
// Every step goes through `ops`.
void write_file_creating_dirs(const std::filesystem::path& path, std::string_view bytes,
                              const platform::FileOps& ops = platform::system_file_ops());
// The same for a file that holds a key or token: it is left readable and writable by its owner only
// (a new file 0600; an existing one loses every right of its group and of others).
void write_secret_file_creating_dirs(const std::filesystem::path& path, std::string_view bytes,
                                     const platform::FileOps& ops = platform::system_file_ops());

// Two-space pretty JSON, keys in ascending byte order, final "\n"; floats in their shortest
// round-trip form. Throws "Could not serialize JSON config: {error}" (invalid UTF-8 in a string).
std::string pretty_json_text(const nlohmann::json& value);
void write_json_pretty(const std::filesystem::path& path, const nlohmann::json& value,
                       const platform::FileOps& ops = platform::system_file_ops());

// "Could not remove {path}: {error}"; a missing file is success.
void remove_file_if_present(const std::filesystem::path& path,
                            const platform::FileOps& ops = platform::system_file_ops());

// A path from UTF-8 text (an environment variable, a record): base/utf8_path.hpp's, also by this name.
using ::velto::path_from_utf8;

// A path as text for messages and records: its bytes, with ill-formed UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// HOME when defined (even empty), else USERPROFILE when defined, else ".".
std::filesystem::path home_dir(const platform::Environment& environment);

// Whole seconds since 1970-01-01T00:00:00Z, rounded down; "0" before then.
std::string unix_seconds_string(const platform::Clock& clock);

}  // namespace velto
