// localize_codex_zh_cn through the recording powershell.exe: where the app is looked for, the scripts
// written before each run, the argument lists and limits, the reuse of an earlier patched copy, the
// result record and the failure texts.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/embedded_scripts.hpp"
#include "agents/localizer.hpp"
#include "base/error.hpp"
#include "bridge/result_writer.hpp"
#include "support/fake_programs.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"

namespace velto::agents {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
// Members in the record's order, as the page receives them.
using ordered = nlohmann::ordered_json;
using test::FakePrograms;
using test::FixedEnvironment;
using test::TempFolder;
using test::read_file;
using test::write_file;
using namespace std::chrono_literals;

// A "*" entry matches any argument text, so answers keyed on this list reach the probe run
// whatever probe script it is given; the install lists differ from it in length.
const json kProbeArgs = {"-NoProfile", "-Command", "*"};
// The install run with and without "-SourceAppDir".
const json kInstallArgs = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "*install-codex-zh-cn.ps1", "-PatchRoot", "*", "-SourceAppDir", "*"};
// The list an install run gets when no source folder was found, as in the case where a patched app
// has no launcher.
const json kInstallArgsNoSource = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "*install-codex-zh-cn.ps1", "-PatchRoot", "*"};

// Passes every run on and keeps the limit each one was given.
class LimitRecorder : public platform::ProcessRunner {
public:
    explicit LimitRecorder(platform::ProcessRunner& inner) : inner_(inner) {}
    // The limit is stored before the run is passed on, so runs that then fail or time out are
    // still counted, one entry per run in call order.
    std::string run_program_with_timeout(const platform::ProgramRun& run) override {
        limits.push_back(run.limit_ms);
        return inner_.run_program_with_timeout(run);
    }
    // Detached starts pass through unrecorded, so limits only ever holds the limits of waited
    // runs.
    std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) override {
        return inner_.start_detached(program, arguments);
    }
    // Tests compare it whole, e.g. {5000, 240000} for a probe followed by an install.
    std::vector<std::uint64_t> limits;

private:
    platform::ProcessRunner& inner_;
};

// Each test gets fresh home and machine folders, a fake-program runner wrapped by the recorder,
// and default limits that a test may lower before calling run().
class LocalizerTest : public ::testing::Test {
protected:
    // Built anew on each call, so changes to limits or env made during a test reach the next run;
    // program_files is the one folder listed for the search.
    LocalizerContext context() { return {recorder, env, {program_files}, limits}; }
    LocalizeResult run() { return localize_codex_zh_cn(context()); }
    // Returns the text of the Error a run throws, or "<no failure>" so an unexpected success fails
    // the comparison with a readable value; other exception types are not caught.
    std::string failure() {
        try {
            run();
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }

    // An installed app: a folder holding Codex.exe.
    static fs::path make_app(const fs::path& dir) {
        // An empty file is enough, because a candidate counts by the presence of Codex.exe (see
        // the PackageWithoutAppFolderExe case).
        write_file(dir / "Codex.exe", "");
        return dir;
    }
    // What a successful install run leaves behind for the command to find.
    void make_launcher() { write_file(patch_root() / "launch-codex-zh-cn.ps1", "# launcher\r\n"); }

    fs::path patch_root() const { return home / ".codex" / "zh-cn-patched"; }
    fs::path script_dir() const { return home / ".codex" / "rivuzezeded-localizer"; }
    std::vector<json> powershell() const { return fake.calls_of("powershell.exe"); }
    // Install runs are told apart by "-PatchRoot" at index 5, after the four switches and the
    // script path; probe calls have three arguments and launcher runs five, so neither passes the
    // size check.
    std::vector<json> install_runs() const {
        std::vector<json> runs;
        for (const auto& call : powershell()) {
            if (call["args"].size() >= 7 && call["args"][5] == "-PatchRoot") runs.push_back(call);
        }
        return runs;
    }
    // The exact list an install run must get, with "-SourceAppDir" and the folder appended only
    // when a source was found.
    json install_args(const std::optional<fs::path>& source) const {
        json args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", (script_dir() / "install-codex-zh-cn.ps1").string(),
                     "-PatchRoot", patch_root().string()};
        if (source) {
            args.push_back("-SourceAppDir");
            args.push_back(source->string());
        }
        return args;
    }

    FakePrograms fake;
    TempFolder home;
    TempFolder machine;
    // Initialised from machine, so it must stay declared after it; runner must likewise come
    // before recorder, which keeps a reference to it.
    fs::path program_files = machine / "Program Files";
    // LOCALAPPDATA points into the machine tree so the LocalAppData candidate can be tested; the
    // candidate cases unset it to drop that candidate.
    FixedEnvironment env{{{"HOME", home.path().string()}, {"LOCALAPPDATA", (machine / "LocalAppData").string()}}};
    std::unique_ptr<platform::ProcessRunner> runner = platform::make_process_runner(fake.environment());
    LimitRecorder recorder{*runner};
    // The default values give the 5000 ms probe limit and the 240000 ms install limit that the
    // tests assert.
    LocalizerLimits limits;
};

// Each embedded script must match its file in the source tree byte for byte; the two .cjs files
// must also keep the three bytes checked at their start, and the PowerShell script must open with
// its param block and keep its CRLF line ends.
TEST(LocalizerScripts, AreEmbeddedInTheirStoredForm) {
    const fs::path scripts = fs::path(VELTO_TEST_SOURCE_DIR) / "src" / "agents" / "scripts";
    for (const char* name : {"install-codex-zh-cn.ps1", "asar-tool.cjs", "patch-codex-zh-cn.cjs"}) {
        EXPECT_EQ(embedded_script(name), read_file(scripts / name)) << name;
    }
    EXPECT_EQ(embedded_script("asar-tool.cjs").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(embedded_script("patch-codex-zh-cn.cjs").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(embedded_script("install-codex-zh-cn.ps1").substr(0, 6), "param(");
    EXPECT_NE(embedded_script("install-codex-zh-cn.ps1").find("\r\n"), std::string_view::npos);
}

TEST_F(LocalizerTest, RunningAppFoundByTheProbeIsTheSourceAndTheScriptsAreWrittenFirst) {
    const fs::path running = make_app(machine / "Running Codex");
    // The padding and CRLF around the folder must be trimmed, or no Codex.exe would be found and
    // the candidates would be searched instead.
    fake.answer("powershell.exe", {{"args", kProbeArgs}, {"stdout", "  " + running.string() + "\r\n"}});
    fake.answer("powershell.exe", {{"args", kInstallArgs},
                                   {"stdout", "Source Codex: x\r\n  Patch root: y  \r\n\r\n   \r\nDone. Desktop shortcut: z\r\n"}});
    make_launcher();
    // A script edited by hand (or left by another version) is replaced.
    write_file(script_dir() / "asar-tool.cjs", "tampered");

    const LocalizeResult result = run();
    const auto calls = powershell();
    // Two runs: the probe, then the install with the running app as its source; no launcher run
    // follows an install.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["args"], json({"-NoProfile", "-Command", std::string(embedded_script("codex_running_app_probe.ps1"))}));
    EXPECT_EQ(calls[1]["args"], install_args(running));
    for (const char* name : {"install-codex-zh-cn.ps1", "asar-tool.cjs", "patch-codex-zh-cn.cjs"}) {
        EXPECT_EQ(read_file(script_dir() / name), embedded_script(name)) << name;
    }
    EXPECT_EQ(recorder.limits, (std::vector<std::uint64_t>{5000, 240000}));
    // Compared as text, so the member order of the record is checked too; blank and
    // whitespace-only install lines are dropped and the rest are trimmed.
    EXPECT_EQ(to_compact_json(result),
              ordered({{"localized", true},
                    {"patchRoot", patch_root().string()},
                    {"launcherPath", (patch_root() / "launch-codex-zh-cn.ps1").string()},
                    {"sourceAppDir", running.string()},
                    {"output", {"Source Codex: x", "Patch root: y", "Done. Desktop shortcut: z"}}})
                  .dump());
}

// Four probe answers that give no app: a folder without Codex.exe, whitespace only, a failed exit,
// and an answer later than the probe limit; each must fall back to the LocalAppData candidate.
TEST_F(LocalizerTest, ProbeAnswersThatAreNoAppFallBackToTheCandidates) {
    const fs::path installed = make_app(machine / "LocalAppData" / "Programs" / "Codex");
    make_launcher();
    const std::vector<json> probes = {
        {{"args", kProbeArgs}, {"stdout", (machine / "no-app-here").string() + "\n"}},
        {{"args", kProbeArgs}, {"stdout", " \r\n"}},
        {{"args", kProbeArgs}, {"exit", 1}, {"stderr", "Get-Process failed"}},
        {{"args", kProbeArgs}, {"delay_ms", 3000}, {"stdout", "late"}},
    };
    // 300 ms is below the 3000 ms delay, so the last probe times out instead of answering "late".
    limits.probe_ms = 300;
    for (const auto& probe : probes) {
        // Clearing leaves only this probe's answer for the run; the install still succeeds because
        // the launcher already exists.
        fake.clear_answers();
        fake.answer("powershell.exe", probe);
        const LocalizeResult result = run();
        ASSERT_TRUE(result.sourceAppDir) << probe.dump();
        EXPECT_EQ(*result.sourceAppDir, installed.string()) << probe.dump();
    }
    // One install run per probe answer, so no answer stops the install.
    ASSERT_EQ(install_runs().size(), probes.size());
    EXPECT_EQ(install_runs().back()["args"], install_args(installed));
}

// The fixed candidates, each case on a fresh machine tree.
struct CandidateCase {
    std::string name;
    std::vector<std::string> apps;  // folders (under the machine root) that get a Codex.exe
    // When false, LOCALAPPDATA is unset before the run, which removes only that candidate.
    bool local_app_data = true;
    // Relative to the machine root; nullopt means no candidate should be found, and the install
    // then runs without "-SourceAppDir".
    std::optional<std::string> expected;
};

class LocalizerCandidatesTest : public LocalizerTest, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(LocalizerCandidatesTest, FirstCandidateHoldingCodexExeIsTheSource) {
    const CandidateCase& c = GetParam();
    for (const auto& app : c.apps) make_app(machine / app);
    if (!c.local_app_data) env.unset("LOCALAPPDATA");
    make_launcher();
    const LocalizeResult result = run();
    if (c.expected) {
        ASSERT_TRUE(result.sourceAppDir);
        EXPECT_EQ(*result.sourceAppDir, (machine / *c.expected).string());
    } else {
        // The one member that is written even when absent: the page tests it for null.
        EXPECT_THAT(to_compact_json(result), ::testing::HasSubstr(R"(-zh-cn.ps1","sourceAppDir":null,"output":[]})"));
    }
    // Exactly one install run follows, whether or not a source folder was found.
    ASSERT_EQ(install_runs().size(), 1u);
    EXPECT_EQ(install_runs()[0]["args"], install_args(c.expected ? std::optional(machine / *c.expected) : std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(
    Order, LocalizerCandidatesTest,
    ::testing::Values(
        CandidateCase{"ProgramFilesFirst",
                      {"Program Files/Codex", "LocalAppData/Programs/Codex", "Program Files/WindowsApps/OpenAI.Codex_1.0.0.0_x64/app"},
                      true, "Program Files/Codex"},
        CandidateCase{"LocalAppDataSecond",
                      {"LocalAppData/Programs/Codex", "Program Files/WindowsApps/OpenAI.Codex_1.0.0.0_x64/app"},
                      true, "LocalAppData/Programs/Codex"},
        CandidateCase{"WithoutLocalAppDataThePackagesStillCount",
                      {"LocalAppData/Programs/Codex", "Program Files/WindowsApps/OpenAI.Codex_1.0.0.0_x64/app"},
                      false, "Program Files/WindowsApps/OpenAI.Codex_1.0.0.0_x64/app"},
        CandidateCase{"PackagesByNameNotByVersion",
                      {"Program Files/WindowsApps/OpenAI.Codex_26.1.0.0_x64/app", "Program Files/WindowsApps/OpenAI.Codex_9.0.0.0_x64/app"},
                      true, "Program Files/WindowsApps/OpenAI.Codex_9.0.0.0_x64/app"},
        CandidateCase{"PrefixIsCaseSensitive", {"Program Files/WindowsApps/openai.codex_9.0.0.0_x64/app"}, true, std::nullopt},
        CandidateCase{"PackageWithoutAppFolderExe", {"Program Files/WindowsApps/OpenAI.Codex_9.0.0.0_x64"}, true, std::nullopt},
        CandidateCase{"NothingInstalled", {}, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A file named WindowsApps and a missing folder both scan to empty lists instead of throwing, and
// the run then goes on with no source.
TEST_F(LocalizerTest, UnlistableWindowsAppsGivesNoCandidatesAndNoFailure) {
    write_file(program_files / "WindowsApps", "not a folder");
    EXPECT_TRUE(scan_windowsapps_codex(program_files / "WindowsApps").empty());
    EXPECT_TRUE(scan_windowsapps_codex(machine / "missing").empty());
    make_launcher();
    EXPECT_FALSE(run().sourceAppDir);
}

// With no installed app but a patched app and a launcher present, the earlier patched copy is
// reused: its launcher is run and no install takes place.
TEST_F(LocalizerTest, WithoutAnInstalledAppAnEarlierPatchedCopyIsStarted) {
    make_app(patch_root() / "app");
    make_launcher();
    const LocalizeResult result = run();
    const auto calls = powershell();
    ASSERT_EQ(calls.size(), 2u);
    const fs::path launcher = patch_root() / "launch-codex-zh-cn.ps1";
    EXPECT_EQ(calls[1]["args"], json({"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", launcher.string()}));
    // The launcher run has its own 10000 ms limit after the 5000 ms probe.
    EXPECT_EQ(recorder.limits, (std::vector<std::uint64_t>{5000, 10000}));
    EXPECT_FALSE(fs::exists(script_dir())) << "the scripts are not needed for a reuse";
    EXPECT_EQ(to_compact_json(result),
              ordered({{"localized", true},
                    {"patchRoot", patch_root().string()},
                    {"launcherPath", launcher.string()},
                    {"sourceAppDir", (patch_root() / "app").string()},
                    {"output", {std::string(kReuseLine)}}})
                  .dump());

    // Matches the five-argument launcher run, whose failure text is passed on from the runner
    // unchanged.
    fake.answer("powershell.exe", {{"args", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "*"}}, {"exit", 1}, {"stderr", "Start-Process failed"}});
    EXPECT_EQ(failure(), "powershell.exe exited with exit code: 1: Start-Process failed");
}

// Reuse needs both the patched app and its launcher; without the launcher an install runs with no
// source, and it fails because that install leaves no launcher behind.
TEST_F(LocalizerTest, PatchedAppWithoutItsLauncherIsNotReused) {
    make_app(patch_root() / "app");
    fake.answer("powershell.exe", {{"args", kInstallArgsNoSource}, {"stdout", "Done.\n"}});
    EXPECT_EQ(failure(), "Codex zh-CN launcher was not created: " + (patch_root() / "launch-codex-zh-cn.ps1").string());
    ASSERT_EQ(install_runs().size(), 1u);
    EXPECT_EQ(install_runs()[0]["args"], install_args(std::nullopt));
}

// Stderr comes back unchanged, CRLF included, after the runner's exit-code prefix.
TEST_F(LocalizerTest, InstallScriptFailuresAreTheRunnersTexts) {
    make_app(program_files / "Codex");
    fake.answer("powershell.exe", {{"args", kInstallArgs}, {"exit", 1}, {"stderr", "Could not find Codex app directory. Pass -SourceAppDir.\r\n"}});
    EXPECT_EQ(failure(), "powershell.exe exited with exit code: 1: Could not find Codex app directory. Pass -SourceAppDir.\r\n");

    fake.clear_answers();
    fake.answer("powershell.exe", {{"args", kInstallArgs}, {"delay_ms", 3000}});
    // Set after the first failure; context() reads limits on each run, so 300 ms applies to this
    // install and times out before the 3000 ms delay ends.
    limits.install_ms = 300;
    EXPECT_EQ(failure(), "Command timed out: powershell.exe");
}

TEST_F(LocalizerTest, ScriptFolderThatCannotBeMadeStopsBeforeTheInstall) {
    write_file(home / ".codex" / "rivuzezeded-localizer", "a file in the way");
    EXPECT_THAT(failure(), ::testing::StartsWith("Could not create Codex localizer script dir: "));
    EXPECT_TRUE(install_runs().empty());

    fs::remove(home / ".codex" / "rivuzezeded-localizer");
    fs::create_directories(script_dir() / "asar-tool.cjs" / "in-the-way");
    EXPECT_THAT(failure(), ::testing::StartsWith("Could not write " + (script_dir() / "asar-tool.cjs").string() + ": "));
    EXPECT_EQ(read_file(script_dir() / "install-codex-zh-cn.ps1"), embedded_script("install-codex-zh-cn.ps1"))
        << "the scripts before the failing one are written";
    EXPECT_FALSE(fs::exists(script_dir() / "patch-codex-zh-cn.cjs"));
    EXPECT_TRUE(install_runs().empty());
}

// Spaces, tabs and CR are trimmed from each line, empty lines are dropped, and a last line without
// a newline is kept.
TEST(LocalizerOutput, LinesAreTrimmedAndBlankOnesDropped) {
    EXPECT_EQ(collect_output_lines(""), std::vector<std::string>{});
    EXPECT_EQ(collect_output_lines("\n \r\n\t\n"), std::vector<std::string>{});
    EXPECT_EQ(collect_output_lines("  a b  \r\nc\n\nd"), (std::vector<std::string>{"a b", "c", "d"}));
}

}  // namespace
}  // namespace velto::agents
