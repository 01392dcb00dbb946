// The program runner against the fake outside programs: outputs, failure texts, time limits, standard
// input, the child's environment and the reaping of children nobody waits for.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/process_runner.hpp"
#include "support/fake_programs.hpp"

namespace velto::platform {
namespace {

using test::FakePrograms;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no failure>";
}

// "R" running, "S" sleeping, "Z" zombie; "" once the process is gone (reaped).
std::string process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    const auto close = line.rfind(')');
    return close == std::string::npos ? "?" : line.substr(close + 2, 1);
}

bool becomes_gone(int pid, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (process_state(pid).empty()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    ProcessRunnerTest() : runner(make_process_runner(fake.environment("/usr/bin:/bin"))) {}

    std::string run(const std::string& program, std::vector<std::string> arguments = {},
                    std::uint64_t limit_ms = 10000, std::optional<std::string> input = std::nullopt) {
        return runner->run_program_with_timeout({program, std::move(arguments), limit_ms, std::move(input), {}});
    }

    FakePrograms fake;
    std::unique_ptr<ProcessRunner> runner;
};

TEST_F(ProcessRunnerTest, AnswersStandardOutputUntrimmedAndPassesArgumentsWhole) {
    fake.answer("npm.cmd", {{"stdout", "  out\r\n"}, {"stderr", "warning only"}});
    EXPECT_EQ(run("npm.cmd", {"install", "two words", "", "*", "$HOME"}), "  out\r\n");
    const auto calls = fake.calls_of("npm.cmd");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], nlohmann::json({"install", "two words", "", "*", "$HOME"}));
    EXPECT_EQ(calls[0]["cwd"], std::filesystem::current_path().string());
    EXPECT_TRUE(calls[0]["stdin"].is_null());
}

TEST_F(ProcessRunnerTest, NonZeroExitCarriesStatusAndFirst500CharactersOfStandardError) {
    std::string chinese;
    for (int i = 0; i < 600; ++i) chinese += "错";
    fake.answer("npm.cmd", {{"exit", 1}, {"stdout", "dropped"}, {"stderr", chinese}});
    EXPECT_EQ(failure_of([&] { run("npm.cmd"); }), "npm.cmd exited with exit code: 1: " + chinese.substr(0, 500 * 3));

    fake.clear_answers();
    fake.answer("npm.cmd", {{"exit", 255}, {"stderr_hex", "41ff"}});
    EXPECT_EQ(failure_of([&] { run("npm.cmd"); }), "npm.cmd exited with exit code: 255: A\xEF\xBF\xBD");

    fake.clear_answers();
    fake.answer("npm.cmd", {{"exit", 3}});
    EXPECT_EQ(failure_of([&] { run("npm.cmd"); }), "npm.cmd exited with exit code: 3: ");
}

TEST_F(ProcessRunnerTest, DeathBySignalIsAFailure) {
    fake.answer("powershell.exe", {{"stdout", "partial"}, {"stderr", "dying"}, {"signal", SIGKILL}});
    EXPECT_EQ(failure_of([&] { run("powershell.exe"); }), "powershell.exe exited with signal: 9: dying");
}

TEST_F(ProcessRunnerTest, InvalidUtf8IsReplacedPerMaximalSubpart) {
    // A, a lone continuation byte, B, a truncated three-byte sequence, C, an overlong pair (two).
    fake.answer("where.exe", {{"stdout_hex", "41" "80" "42" "e282" "43" "c0af" "0a"}});
    EXPECT_EQ(run("where.exe", {"x"}), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C\xEF\xBF\xBD\xEF\xBF\xBD\n");
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStartFailsAtOnce) {
    EXPECT_EQ(failure_of([&] { run("nothere.exe"); }), "Failed to run nothere.exe: program not found");
    EXPECT_EQ(failure_of([&] { run((fake.root() / "missing" / "tool").string()); }),
              "Failed to run " + (fake.root() / "missing" / "tool").string() + ": program not found");
    // Found on PATH but not runnable: like execvp, that is reported over "not found".
    std::ofstream(fake.bin_dir() / "plain.cmd") << "not a program";
    EXPECT_EQ(failure_of([&] { run("plain.cmd"); }), "Failed to run plain.cmd: Permission denied");
    std::filesystem::create_directory(fake.bin_dir() / "folder.exe");
    EXPECT_EQ(failure_of([&] { run("folder.exe"); }), "Failed to run folder.exe: Permission denied");
}

// The children below hang until the test releases them, so that no load on the machine can let one
// finish inside its limit; the limits themselves are tiny.
TEST_F(ProcessRunnerTest, TimeOutLeavesTheChildRunningAndItIsReapedWhenItEnds) {
    fake.answer("npm.cmd", {{"wait_for_file", fake.release_path().string()}, {"stdout", "late"}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of([&] { run("npm.cmd", {}, 200); }), "Command timed out: npm.cmd");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

    const int pid = fake.await_calls_of("npm.cmd").at(0)["pid"].get<int>();
    EXPECT_THAT(process_state(pid), ::testing::AnyOf("S", "R")) << "the child must not be ended";
    // Once it ends it must not stay behind as a zombie.
    fake.release();
    EXPECT_TRUE(becomes_gone(pid, 30s)) << "state " << process_state(pid);
}

// A test that fails before it releases a hanging child, or releases it just before its folder goes,
// must not leave the child waiting for ever: the fakes end what still runs when they go.
TEST(FakeChildren, AChildNeverReleasedIsEndedWhenTheFakesGo) {
    int pid = 0;
    {
        FakePrograms fake;
        fake.answer("npm.cmd", {{"wait_for_file", fake.release_path().string()}});
        const auto runner = make_process_runner(fake.environment());
        EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout({"npm.cmd", {}, 100, std::nullopt, {}}); }),
                  "Command timed out: npm.cmd");
        pid = fake.await_calls_of("npm.cmd").at(0)["pid"].get<int>();
        EXPECT_THAT(process_state(pid), ::testing::AnyOf("S", "R"));
    }
    EXPECT_TRUE(becomes_gone(pid, 30s)) << "state " << process_state(pid);
}

TEST_F(ProcessRunnerTest, OverdueChildCanBeEndedWithItsTree) {
    const std::filesystem::path pids = fake.root() / "pids";
    std::unique_ptr<OverdueChild> overdue;
    const std::string script = "sleep 60 & echo $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() + ".tmp' '" +
                               pids.string() + "'; sleep 60";
    ProgramRun tree{"sh", {"-c", script}, 100, std::nullopt, {}, &overdue};
    EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout(tree); }), "Command timed out: sh");
    ASSERT_NE(overdue, nullptr);
    // The shell may not have got as far as writing its ids within the limit.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(pids) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    int shell = 0, grandchild = 0;
    std::ifstream(pids) >> shell >> grandchild;
    ASSERT_GT(grandchild, 0);
    // A neighbour outside the tree: started the same way, but not handed over.
    fake.answer("npm.cmd", {{"wait_for_file", fake.release_path().string()}});
    EXPECT_EQ(failure_of([&] { run("npm.cmd", {}, 100); }), "Command timed out: npm.cmd");
    const int neighbour = fake.await_calls_of("npm.cmd").at(0)["pid"].get<int>();

    EXPECT_THAT(process_state(grandchild), ::testing::AnyOf("S", "R"));
    overdue->end_tree();
    EXPECT_EQ(process_state(shell), "") << "the child is ended and reaped";
    // Re-parented when its parent went; whoever adopts it may leave it a zombie, but it no longer runs.
    const auto stopped_by = std::chrono::steady_clock::now() + 30s;
    while (process_state(grandchild) != "" && process_state(grandchild) != "Z" && std::chrono::steady_clock::now() < stopped_by)
        std::this_thread::sleep_for(20ms);
    EXPECT_THAT(process_state(grandchild), ::testing::AnyOf("", "Z"));
    EXPECT_THAT(process_state(neighbour), ::testing::AnyOf("S", "R")) << "only the handed-over tree ends";
    overdue->end_tree();  // a second call does nothing
    fake.release();
    EXPECT_TRUE(becomes_gone(neighbour, 30s));
}

TEST_F(ProcessRunnerTest, DroppedOverdueChildRunsOnAndIsReaped) {
    fake.answer("npm.cmd", {{"wait_for_file", fake.release_path().string()}});
    std::unique_ptr<OverdueChild> overdue;
    EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout({"npm.cmd", {}, 100, std::nullopt, {}, &overdue}); }),
              "Command timed out: npm.cmd");
    ASSERT_NE(overdue, nullptr);
    overdue.reset();
    const int pid = fake.await_calls_of("npm.cmd").at(0)["pid"].get<int>();
    EXPECT_THAT(process_state(pid), ::testing::AnyOf("S", "R"));
    fake.release();
    EXPECT_TRUE(becomes_gone(pid, 30s)) << "state " << process_state(pid);

    // A run that ends in time hands nothing over.
    fake.clear_answers();
    EXPECT_EQ(runner->run_program_with_timeout({"npm.cmd", {}, 30000, std::nullopt, {}, &overdue}), "");
    EXPECT_EQ(overdue, nullptr);
}

TEST_F(ProcessRunnerTest, ChildFinishingWithinTheLimitSucceeds) {
    fake.answer("npm.cmd", {{"delay_ms", 100}, {"stdout", "done"}});
    EXPECT_EQ(run("npm.cmd", {}, 30000), "done");
    EXPECT_EQ(run("npm.cmd", {}, UINT64_MAX), "done");  // no overflow into an instant time-out
}

TEST_F(ProcessRunnerTest, StandardInputIsWrittenThenClosed) {
    fake.answer("npm.cmd", {{"echo_stdin", true}});
    EXPECT_EQ(run("npm.cmd", {}, 10000, std::string("line 1\nkey \"x\"\n")), "line 1\nkey \"x\"\n");
    EXPECT_EQ(run("npm.cmd", {}, 10000, std::string()), "");  // an empty input is an immediate end

    // More than a pipe holds, so writing and reading must overlap.
    const std::string big(1 << 20, 'k');
    EXPECT_EQ(run("npm.cmd", {}, 10000, big).size(), big.size());
    EXPECT_EQ(fake.calls_of("npm.cmd").at(0)["stdin"], "line 1\nkey \"x\"\n");
}

TEST_F(ProcessRunnerTest, ChildThatDoesNotReadItsInputGivesAWriteFailure) {
    fake.answer("npm.cmd", {{"exit", 0}});
    // SIGPIPE must not end this test program.
    EXPECT_EQ(failure_of([&] { run("npm.cmd", {}, 10000, std::string(4 << 20, 'x')); }),
              "Failed to run npm.cmd: Broken pipe");
}

TEST_F(ProcessRunnerTest, BothOutputsAreReadAtOnce) {
    // 2 MB on standard error before the first byte of standard output: a reader of one pipe at a time
    // would stall the child.
    EXPECT_EQ(run("wsl.exe", {"sh", "-c", "head -c 2000000 /dev/zero | tr '\\0' e >&2; echo done"}), "done\n");
}

TEST_F(ProcessRunnerTest, EightRunsAtOnceDoNotHoldEachOthersPipes) {
    // Long and short runs side by side: a write end leaked into a long child would keep a short run's
    // output open until the long one ends. The long ones hang until every short one has answered, so a
    // leak shows as a short run's time-out whatever the machine's load.
    const std::string release = fake.release_path().string();
    std::vector<std::future<std::string>> long_runs, short_runs;
    for (int i = 0; i < 8; ++i) {
        const bool long_run = i % 2 == 0;
        auto& runs = long_run ? long_runs : short_runs;
        runs.push_back(std::async(std::launch::async, [this, i, long_run, release] {
            const std::string wait = long_run ? "while [ ! -e '" + release + "' ]; do sleep 0.01; done; " : "";
            return run("wsl.exe", {"sh", "-c", wait + "echo $0", std::to_string(i)}, long_run ? 120000 : 20000);
        }));
    }
    for (std::size_t k = 0; k < short_runs.size(); ++k) EXPECT_EQ(short_runs[k].get(), std::to_string(2 * k + 1) + "\n");
    fake.release();
    for (std::size_t k = 0; k < long_runs.size(); ++k) EXPECT_EQ(long_runs[k].get(), std::to_string(2 * k) + "\n");
}

TEST_F(ProcessRunnerTest, ChildEnvironmentTakesOverridesAndTheProgramIsFoundAlongTheChildsPath) {
    FakePrograms elsewhere({"codex.cmd"});
    elsewhere.answer("codex.cmd", {{"stdout", "from elsewhere"}});
    EXPECT_EQ(failure_of([&] { run("codex.cmd"); }), "Failed to run codex.cmd: program not found");
    // Only the child's PATH holds it: the lookup must follow that PATH, not ours.
    ProgramRun retry{"codex.cmd", {}, 10000, std::nullopt, elsewhere.environment()};
    retry.environment["VELTO_EXTRA"] = "1";
    EXPECT_EQ(runner->run_program_with_timeout(retry), "from elsewhere");
    const auto env = elsewhere.calls_of("codex.cmd").at(0)["env"];
    EXPECT_EQ(env["PATH"], elsewhere.bin_dir().string());
    EXPECT_EQ(env["VELTO_EXTRA"], "1");
}

TEST_F(ProcessRunnerTest, OsVariantPassesPaths) {
    const auto script = fake.root() / "dir with blank" / "launch.ps1";
    EXPECT_EQ(runner->run_program_with_timeout_os("powershell.exe", {"-File", script}, 5000), "");
    EXPECT_EQ(fake.calls_of("powershell.exe").at(0)["args"], nlohmann::json({"-File", script.string()}));
}

TEST_F(ProcessRunnerTest, DetachedStartIsNotWaitedForButIsReaped) {
    // The child hangs until released: a start that waited for it would never return.
    fake.answer("wt.exe", {{"wait_for_file", fake.release_path().string()}});
    auto start = std::async(std::launch::async, [&] { return runner->start_detached("wt.exe", {"-w", "0"}); });
    ASSERT_EQ(start.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(start.get(), std::nullopt);
    EXPECT_EQ(runner->start_detached("nothere.exe", {}), std::optional<std::string>("program not found"));

    const auto calls = fake.await_calls_of("wt.exe");
    ASSERT_FALSE(calls.empty());
    const int pid = calls[0]["pid"].get<int>();
    EXPECT_EQ(calls[0]["args"], nlohmann::json({"-w", "0"}));
    EXPECT_THAT(process_state(pid), ::testing::AnyOf("S", "R"));
    fake.release();
    EXPECT_TRUE(becomes_gone(pid, 30s)) << "state " << process_state(pid);
}

TEST(ExitStatusText, DecimalOrHexWhenBit31IsSet) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "exit code: 1"},
        {255, "exit code: 255"},
        {2147483647u, "exit code: 2147483647"},
        {2147483648u, "exit code: 0x80000000"},
        {3221225477u, "exit code: 0xc0000005"},
        {4294967295u, "exit code: 0xffffffff"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(exit_code_status_text(code), text) << code;
}

}  // namespace
}  // namespace velto::platform
