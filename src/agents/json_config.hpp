#pragma once
// Agent JSON files are read leniently (JSON5); a missing or blank file is the caller's default.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/json5.hpp"

namespace velto {

// Fails with "Could not read {path}: {error}" or "Could not parse JSON config {path}: {error}", where
// {error} names line, column and reason but never quotes the file. Never writes anything.
nlohmann::json read_json_config(const std::filesystem::path& path, nlohmann::json default_value);

// The value with where its first number stands that a rewrite would change (1e400, Infinity, more
// digits than a double keeps), if any.
json5::Document read_json_config_document(const std::filesystem::path& path, nlohmann::json default_value);
// Refuses a rewrite of a file holding such a number, so that nothing the user wrote changes meaning:
// "Could not rewrite JSON config {path}: the number at line {L}, column {C} cannot be written back
// unchanged".
void check_rewritable(const std::filesystem::path& path, const json5::Document& document);
// Both, for a file that is always rewritten after the read.
nlohmann::json read_json_config_for_rewrite(const std::filesystem::path& path, nlohmann::json default_value);

}  // namespace velto
