// The fake outside programs themselves, as later tests of detection and installs rely on them.
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/process_runner.hpp"
#include "support/fake_programs.hpp"
#include "support/program_rules.hpp"

namespace velto::platform {
namespace {

using test::FakePrograms;

class FakeProgramsTest : public ::testing::Test {
protected:
    // Returns the program's standard output when it succeeds, or "failed: " followed by the thrown
    // Error's message, so one EXPECT_EQ can check either outcome. The 10000 fills the request's
    // timeout field.
    std::string run(const std::string& program, std::vector<std::string> arguments,
                    std::optional<std::string> input = std::nullopt, std::map<std::string, std::string> env = {}) {
        // A new runner is built on each call from fake.environment(), so programs are looked up in
        // the fakes' environment rather than the test process's own.
        auto runner = make_process_runner(fake.environment());
        try {
            return runner->run_program_with_timeout({program, std::move(arguments), 10000, std::move(input), std::move(env)});
        } catch (const Error& e) {
            return std::string("failed: ") + e.what();
        }
    }

    FakePrograms fake;
};

TEST_F(FakeProgramsTest, WhereSearchesItsPathWithTheWindowsExtensions) {
    test::TempFolder tools;
    FakePrograms::make_executable(tools / "codex.cmd");
    FakePrograms::make_executable(tools / "claude");
    // The PATH is colon-separated and lists the fakes' own folder first. where.exe has to look
    // past it to find the entries in the tools folder.
    const std::string path = fake.bin_dir().string() + ":" + tools.path().string();
    // "codex" resolves to codex.cmd because a Windows extension is tried, while "claude" resolves
    // to the bare name. Each answer ends in CRLF.
    EXPECT_EQ(run("where.exe", {"codex"}, std::nullopt, {{"PATH", path}}), (tools / "codex.cmd").string() + "\r\n");
    EXPECT_EQ(run("where.exe", {"claude"}, std::nullopt, {{"PATH", path}}), (tools / "claude").string() + "\r\n");
    // Without the PATH override the tools folder is not searched, so the lookup exits with code 1
    // and the fake's message text.
    EXPECT_EQ(run("where.exe", {"codex"}),
              "failed: where.exe exited with exit code: 1: INFO: Could not find files for the given pattern(s).\r\n");
}

TEST_F(FakeProgramsTest, WslRunsRealShellScriptsInItsHome) {
    // rfind(..., 0) only asks whether the output starts with "failed", so the check passes for any
    // successful answer to --status.
    EXPECT_EQ(run("wsl.exe", {"--status"}).rfind("failed", 0), std::string::npos);
    EXPECT_EQ(run("wsl.exe", {"sh", "-lc", "printf %s \"$HOME\""}), fake.wsl_home().string());
    // A script on standard input (how the WSL install passes a key) runs too and is logged.
    const std::string script = "set -eu\nmkdir -p \"$HOME/.codex\"\necho ok > \"$HOME/.codex/x\"\ncat \"$HOME/.codex/x\"\n";
    // The third argument becomes the program's standard input, which the fake passes on to the
    // shell.
    EXPECT_EQ(run("wsl.exe", {"sh", "-ls"}, script), "ok\n");
    // calls_of lists the logged calls in order, so back() is the run just made.
    EXPECT_EQ(fake.calls_of("wsl.exe").back()["stdin"], script);
    // For a nonzero exit the failure text carries the code, and nothing follows the last colon
    // because standard error was empty.
    EXPECT_EQ(run("wsl.exe", {"sh", "-lc", "exit 7"}), "failed: wsl.exe exited with exit code: 7: ");
}

TEST_F(FakeProgramsTest, FirstFittingRuleAnswers) {
    // Rules are kept per program in the order given, and the first one whose args pattern fits the
    // call gives the answer.
    fake.answer("wsl.exe", {{"args", {"--status"}}, {"exit", 1}, {"stderr", "no distribution"}});
    fake.answer("npm.cmd", {{"args", {"install", "-g", "*"}}, {"stdout", "installed"}});
    fake.answer("npm.cmd", {{"stdout", "anything else"}});
    EXPECT_EQ(run("wsl.exe", {"--status"}), "failed: wsl.exe exited with exit code: 1: no distribution");
    // "*" matches "@openai/codex", so the first npm rule answers before the catch-all.
    EXPECT_EQ(run("npm.cmd", {"install", "-g", "@openai/codex"}), "installed");
    // Two arguments cannot fit the three-element pattern, so the next rule, which has no args,
    // answers.
    EXPECT_EQ(run("npm.cmd", {"install", "-g"}), "anything else");
    // Every run is logged once, including the failed one: three runs give three calls.
    EXPECT_EQ(fake.calls().size(), 3u);
    // Each fake sees the scenario file's path in its environment.
    EXPECT_EQ(fake.calls_of("npm.cmd")[0]["env"]["VELTO_FAKE_SCENARIO"], fake.scenario_path().string());
}

// The rules' argument patterns, matched as fnmatch matches without flags.
TEST(FakeProgramRules, GlobPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // The cases cover a star against empty text, case sensitivity, "?" needing exactly one
    // character, ranges, "!" negating a class, an escaped star, and a lone "[" taken literally.
    const Case cases[] = {
        {"*", "", true},          {"*", "anything at all", true}, {"install", "install", true},
        {"install", "Install", false}, {"@openai/*", "@openai/codex", true}, {"@openai/*", "@other/codex", false},
        {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},       {"?", "x", true},
        {"?", "", false},          {"v[0-9].*", "v1.2", true},      {"v[0-9].*", "vx.2", false},
        {"[!-]*", "value", true},  {"[!-]*", "-flag", false},       {"\\*", "*", true},
        {"\\*", "x", false},      {"[", "[", true},                {"*.exe", "where.exe", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::program_rules::glob_matches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    }
}

}  // namespace
}  // namespace velto::platform
