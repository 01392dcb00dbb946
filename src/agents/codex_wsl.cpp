#include "agents/codex_wsl.hpp"

#include "config/hosts.hpp"

#include <utility>
#include <vector>

#include "account/site_address.hpp"
#include "agents/codex_config_text.hpp"
#include "agents/embedded_scripts.hpp"
#include "base/error.hpp"

namespace velto::agents {
namespace {

using codex::json_quote;
using codex::kEndMarker;
using codex::kStartMarker;

constexpr std::string_view kProgram = "wsl.exe";

// json_quote without its enclosing quotes: the scripts supply the quotes themselves.
std::string json_escape_inner(std::string_view text) {
    const std::string quoted = json_quote(text);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return {};
    return quoted.substr(1, quoted.size() - 2);
}

// Replaces every placeholder of the template in one pass, so that a value which happens to hold a
// placeholder's name (a model called "__API_KEY_JSON__") is never filled in a second time.
std::string fill(std::string_view script,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    out.reserve(script.size() + 256);
    std::size_t at = 0;
    while (at < script.size()) {
        bool replaced = false;
        if (script.compare(at, 2, "__") == 0) {
            for (const auto& [name, value] : values) {
                if (script.compare(at, name.size(), name) == 0) {
                    out += value;
                    at += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += script[at++];
    }
    return out;
}

// Lines as the configuration text splits them: at line feeds, one carriage return dropped at each
// end, no line after a final line feed.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = last ? text.size() : end + 1;
    }
    return lines;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The script's own lines are the last `count` lines of the output: a login profile may print lines
// ahead of them. A script that exited 0 without them did not run to its end (its input was cut short
// or swallowed), which must not read as success.
std::vector<std::string> script_lines(const std::string& output, std::size_t count) {
    std::vector<std::string> lines = split_lines(output);
    if (lines.size() < count || lines[lines.size() - count].empty()) {
        throw Error("The WSL script did not report its result");
    }
    return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

// The script with the shared text edits in place of its "__CODEX_TEXT_PY__" line, and the markers that
// they use: the values filled in after this never reach the shared text a second time.
std::string with_text_edits(std::string_view script) {
    static constexpr std::string_view kPrelude = "__CODEX_TEXT_PY__";
    std::string out(script);
    const std::size_t at = out.find(kPrelude);
    if (at != std::string::npos) out.replace(at, kPrelude.size(), embedded_script("codex_config_text.py"));
    return out;
}

}  // namespace

std::string wsl_install_script(std::string_view apiBaseUrl, std::string_view model,
                               std::string_view apiKey) {
    const std::string key = json_escape_inner(apiKey);
    return fill(with_text_edits(embedded_script("wsl_install.sh")), {
        {"__START__", json_quote(kStartMarker)},
        {"__END__", json_quote(kEndMarker)},
        {"__KEPT__", json_quote(codex::kKeptPrefix)},
        {"__MODEL__", json_quote(model)},
        {"__API_BASE_URL__", json_quote(apiBaseUrl)},
        {"__API_KEY_TOML__", key},
        {"__API_KEY_JSON__", key},
    });
}

std::string wsl_restore_script() {
    return fill(with_text_edits(embedded_script("wsl_restore.sh")), {
        {"__START__", json_quote(kStartMarker)},
        {"__END__", json_quote(kEndMarker)},
        {"__KEPT__", json_quote(codex::kKeptPrefix)},
        {"__KEY_PREFIX__", json_quote(config::kServiceKeyPrefix)},
    });
}

InstallConfigResult install_codex_wsl(const InstallOptions& options, std::string_view api_base,
                                      platform::ProcessRunner& runner, std::uint64_t limit_ms) {
    const std::string apiBase(api_base);
    // The script (and the key in it) goes in on standard input, never on the command line.
    platform::ProgramRun run;
    run.program = kProgram;
    run.arguments = {"sh", "-ls"};
    run.limit_ms = limit_ms;
    run.input = wsl_install_script(apiBase, options.model, options.apiKey);
    const std::string output = runner.run_program_with_timeout(run);
    const std::vector<std::string> lines = script_lines(output, 2);
    InstallConfigResult result;
    result.configPath = lines[0];
    if (!lines[1].empty()) result.backupPath = lines[1];
    result.apiBaseUrl = apiBase;
    result.envPersistence = {"WSL ~/.codex/auth.json"};
    return result;
}

RestoreResult restore_codex_wsl(platform::ProcessRunner& runner, std::uint64_t limit_ms) {
    platform::ProgramRun run;
    run.program = kProgram;
    run.arguments = {"sh", "-lc", wsl_restore_script()};
    run.limit_ms = limit_ms;
    const std::string output = runner.run_program_with_timeout(run);
    const std::vector<std::string> lines = script_lines(output, 3);
    RestoreResult result;
    result.restored = trimmed(lines[2]) == "1";
    result.configPath = lines[0];
    if (!is_blank(lines[1])) result.backupPath = lines[1];
    return result;
}

}  // namespace velto::agents
