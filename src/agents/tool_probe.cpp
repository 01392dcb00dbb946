/*
 * Decides whether a program can be started by name by running where.exe, first with no environment
 * override and, when that fails, once more with only PATH given as a widened search path. The
 * wider path is built from the folders of the current PATH followed by npm's global folder,
 * Volta's bin, Scoop's shims and Program Files' nodejs folder. A folder is kept only if it exists
 * as a directory and its text is not listed yet.
 */
#include "agents/tool_probe.hpp"

#include <algorithm>
#include <system_error>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "base/utf8_path.hpp"
#include "platform/files.hpp"
#include "platform/search_path.hpp"

namespace velto::agents {
namespace fs = std::filesystem;

namespace {

// Any Error from the runner, such as a nonzero exit or a timeout, becomes false; only Error is
// caught here.
bool where_finds(const std::string& name, platform::ProcessRunner& runner, std::uint64_t limit_ms,
                 std::map<std::string, std::string> environment) {
    try {
        runner.run_program_with_timeout({"where.exe", {name}, limit_ms, std::nullopt, std::move(environment)});
        return true;
    } catch (const Error&) {
        // Not found, not startable or too slow: all mean "not there" for this run.
        return false;
    }
}

}  // namespace

bool command_exists(const std::string& name, platform::ProcessRunner& runner, const platform::Environment& environment,
                    std::uint64_t limit_ms) {
    // The first run passes an empty map, so the child's environment is whatever the runner gives
    // it by default.
    if (where_finds(name, runner, limit_ms, {})) return true;
    const std::string extended = windows_node_path(environment);
    // An empty result means no folder exists, so a second run could find nothing and is skipped.
    if (extended.empty()) return false;
    return where_finds(name, runner, limit_ms, {{"PATH", extended}});
}

void push_existing_dir(std::vector<std::string>& list, fs::path path) {
    std::error_code ec;
    // The non-throwing overload is used; a folder that cannot be checked counts as missing.
    if (!fs::is_directory(path, ec) || ec) return;
    std::string text = path_text(path);
    // Repeats are found by exact text, so "C:\a" and "C:\a\" would both stay.
    if (std::find(list.begin(), list.end(), text) != list.end()) return;
    list.push_back(std::move(text));
}

std::optional<fs::path> npm_global_bin_dir(const platform::Environment& environment) {
    const auto appdata = environment.get("APPDATA");
    if (!appdata) return std::nullopt;
    return path_from_utf8(*appdata) / "npm";
}

fs::path volta_bin_dir(const platform::Environment& environment) { return home_dir(environment) / ".volta" / "bin"; }

fs::path scoop_shims_dir(const platform::Environment& environment) { return home_dir(environment) / "scoop" / "shims"; }

std::optional<fs::path> program_files_nodejs_dir(const platform::Environment& environment) {
    const auto program_files = environment.get("ProgramFiles");
    if (!program_files) return std::nullopt;
    return path_from_utf8(*program_files) / "nodejs";
}

std::string windows_node_path(const platform::Environment& environment) {
    std::vector<std::string> list;
    if (const auto path = environment.get("PATH")) {
        for (auto& entry : platform::split_search_path(*path)) {
            // An empty entry would name the working folder; it is no folder of the search path.
            if (!entry.empty()) push_existing_dir(list, path_from_utf8(entry));
        }
    }
    // PATH's own folders come first, so its order wins and the tool folders only add to it.
    if (auto npm = npm_global_bin_dir(environment)) push_existing_dir(list, std::move(*npm));
    push_existing_dir(list, volta_bin_dir(environment));
    push_existing_dir(list, scoop_shims_dir(environment));
    if (auto nodejs = program_files_nodejs_dir(environment)) push_existing_dir(list, std::move(*nodejs));
    return platform::join_search_path(list);
}

}  // namespace velto::agents
