/*
 * Makes or reuses a Simplified Chinese copy of the Codex desktop app. The source app is, in order:
 * the folder printed by the probe script for a running app, then the first fixed candidate holding
 * Codex.exe. If neither exists but an earlier patched copy and its launcher do, only the launcher
 * runs. Otherwise the embedded scripts are rewritten, the install script runs with the patch root
 * and, when found, the source folder, and the launcher's presence afterwards is required. Probe
 * failures and unreadable folders only narrow the search; script writing and PowerShell failures
 * propagate as errors.
 */
#include "agents/localizer.hpp"

#include <algorithm>
#include <functional>
#include <system_error>

#include "agents/embedded_scripts.hpp"
#include "agents/relaunch.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "base/utf8_path.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPowerShell = "powershell.exe";
constexpr std::string_view kInstallScript = "install-codex-zh-cn.ps1";
constexpr std::string_view kArchiveTool = "asar-tool.cjs";
constexpr std::string_view kPatcher = "patch-codex-zh-cn.cjs";
constexpr std::string_view kProbeScript = "codex_running_app_probe.ps1";
constexpr std::string_view kPackagePrefix = "OpenAI.Codex_";

// Lossy UTF-8 for result fields and messages, so an unusual path never makes reporting fail.
std::string path_text(const fs::path& path) { return utf8_lossy(path_to_utf8(path)); }

// "Exists" as the file system reports an entry, whatever its kind (a dangling link counts too).
bool has_entry(const fs::path& path) {
    // A status query that fails yields an unknown status, which counts as absent rather than
    // throwing.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Gives an empty view for all-blank text; for example " a b\r" gives "a b".
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The prefix test is case-sensitive on the folder's name, and a matching package still needs
// app\Codex.exe.
std::optional<fs::path> codex_package_app_dir(const fs::directory_entry& entry) {
    if (!path_text(entry.path().filename()).starts_with(kPackagePrefix)) return std::nullopt;
    fs::path app = entry.path() / "app";
    if (!has_codex_exe(app)) return std::nullopt;
    return app;
}

// The folder of a Codex app that runs now (not the patched copy), as the probe script prints it.
// Every failure of the probe only means that the candidates are tried.
std::optional<fs::path> probe_running_codex(const LocalizerContext& context) {
    // Any Error from the probe, empty output, or a printed folder without Codex.exe gives nullopt;
    // trimming drops the trailing CRLF PowerShell prints.
    std::string answer;
    try {
        answer = context.runner.run_program_with_timeout(
            {kPowerShell, {"-NoProfile", "-Command", std::string(embedded_script(kProbeScript))}, context.limits.probe_ms,
             std::nullopt, {}});
    } catch (const Error&) {
        return std::nullopt;
    }
    const std::string_view folder = trim_blanks(answer);
    if (folder.empty()) return std::nullopt;
    fs::path path = path_from_utf8(folder);
    if (!has_codex_exe(path)) return std::nullopt;
    return path;
}

// The launcher's own failure propagates. The reuse line is the only output reported, and the app
// folder is the patched copy's.
LocalizeResult reuse_patched_copy(const LocalizerContext& context, const fs::path& patch_root, const fs::path& launcher) {
    context.runner.run_program_with_timeout_os(kPowerShell, {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", launcher},
                                               context.limits.launcher_ms);
    return {true, path_text(patch_root), path_text(launcher), path_text(patch_root / "app"), {std::string(kReuseLine)}};
}

}  // namespace

fs::path localizer_script_dir(const platform::Environment& environment) {
    return home_dir(environment) / ".codex" / "rivuzezeded-localizer";
}

bool has_codex_exe(const fs::path& folder) { return has_entry(folder / "Codex.exe"); }

std::optional<fs::path> find_codex_app_dir(const std::vector<fs::path>& candidates) {
    const auto found = std::find_if(candidates.begin(), candidates.end(), [](const fs::path& dir) { return has_codex_exe(dir); });
    if (found == candidates.end()) return std::nullopt;
    return *found;
}

std::vector<fs::path> scan_windowsapps_codex(const fs::path& windows_apps) {
    std::vector<fs::path> found;
    std::error_code ec;
    // An error opening the folder stops the loop before it starts; an error while advancing ends
    // it and keeps what was found.
    fs::directory_iterator it(windows_apps, ec);
    // Missing or refused (WindowsApps is locked down for most users): no candidates, no failure.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (auto app = codex_package_app_dir(*it)) found.push_back(std::move(*app));
    }
    // Plain path comparison: for example "OpenAI.Codex_2.0_x64" comes before
    // "OpenAI.Codex_10.0_x64" because '2' is greater than '1'.
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

std::vector<fs::path> codex_app_candidates(const LocalizerContext& context) {
    std::vector<fs::path> candidates;
    const auto& program_files = context.roots.program_files;
    // Without a Program Files root, both its candidates are skipped; an empty LOCALAPPDATA is
    // skipped like an unset one.
    if (program_files) candidates.push_back(*program_files / "Codex");
    if (const auto local = context.environment.get("LOCALAPPDATA"); local && !local->empty()) {
        candidates.push_back(path_from_utf8(*local) / "Programs" / "Codex");
    }
    if (program_files) {
        for (auto& app : scan_windowsapps_codex(*program_files / "WindowsApps")) candidates.push_back(std::move(app));
    }
    return candidates;
}

void write_localizer_scripts(const fs::path& dir) {
    std::error_code ec;
    // An existing folder is not an error here; only a real failure to create it throws.
    fs::create_directories(dir, ec);
    if (ec) throw Error("Could not create Codex localizer script dir: " + ec.message());
    // Rewritten on every run, so that a script edited by hand never runs.
    for (const std::string_view name : {kInstallScript, kArchiveTool, kPatcher}) {
        write_file_creating_dirs(dir / name, embedded_script(name));
    }
}

// Splits on '\n' alone; trimming removes each '\r', and a last line without a newline is kept. For
// example "a\r\n\r\n b" gives {"a", "b"}.
std::vector<std::string> collect_output_lines(std::string_view output) {
    std::vector<std::string> lines;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = trim_blanks(output.substr(0, end));
        if (!line.empty()) lines.emplace_back(line);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    }
    return lines;
}

LocalizeResult localize_codex_zh_cn(const LocalizerContext& context) {
    const fs::path patch_root = zh_cn_patch_root(context.environment);
    const fs::path launcher = zh_cn_launcher_path(context.environment);

    std::optional<fs::path> source = probe_running_codex(context);
    if (!source) source = find_codex_app_dir(codex_app_candidates(context));
    // Reuse needs both the patched Codex.exe and the launcher; with only one of them the install
    // script runs without -SourceAppDir.
    if (!source && has_codex_exe(patch_root / "app") && has_entry(launcher)) {
        return reuse_patched_copy(context, patch_root, launcher);
    }

    const fs::path script_dir = localizer_script_dir(context.environment);
    write_localizer_scripts(script_dir);
    // Held as paths because the _os runner takes paths; the plain flags convert implicitly.
    std::vector<fs::path> arguments = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                       script_dir / kInstallScript, "-PatchRoot", patch_root};
    if (source) {
        arguments.emplace_back("-SourceAppDir");
        arguments.push_back(*source);
    }
    // Never "-NoLaunch": the script ends by starting the patched copy.
    const std::string output = context.runner.run_program_with_timeout_os(kPowerShell, arguments, context.limits.install_ms);
    // A normal exit of the script is not taken as success; the launcher file is the evidence that
    // the copy was made.
    if (!has_entry(launcher)) throw Error("Codex zh-CN launcher was not created: " + path_text(launcher));

    LocalizeResult result;
    result.localized = true;
    result.patchRoot = path_text(patch_root);
    result.launcherPath = path_text(launcher);
    // Left at its default when no source was found and the script searched on its own.
    if (source) result.sourceAppDir = path_text(*source);
    result.output = collect_output_lines(output);
    return result;
}

}  // namespace velto::agents
