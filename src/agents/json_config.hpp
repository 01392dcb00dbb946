#pragma once
// Agent JSON files are read leniently (JSON5); a missing or blank file is the caller's default.
#include <filesystem>

#include <nlohmann/json.hpp>

namespace velto {

// Fails with "Could not read {path}: {error}" or "Could not parse JSON config {path}: {error}", where
// {error} names line, column and reason but never quotes the file. Never writes anything.
nlohmann::json read_json_config(const std::filesystem::path& path, nlohmann::json default_value);

}  // namespace velto
