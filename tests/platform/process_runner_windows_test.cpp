// The Windows program runner against a real child (tests/tools/windows_test_child.cpp): the quoting
// of every argument read back through the child's own argv, the refusals in front of cmd.exe, the
// failure texts, the standard streams, the handles a child inherits and the end of a whole process
// tree at its time limit.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/process_runner.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the callable and returns the text of the first Error it throws, so tests can compare whole
// failure messages. A run that returns normally gives "<no failure>", which no expected message
// equals. Other exception types pass through and fail the test.
std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no failure>";
}

// The child is built beside the test program.
fs::path child_path() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A null module handle makes GetModuleFileNameW return the test program's own path. The child
    // is looked up in that folder by its fixed file name.
    return fs::path(self).parent_path() / L"velto_windows_test_child.exe";
}

// The runner's program field and the expected failure texts both use the path's UTF-8 bytes in a
// plain std::string. u8string holds char8_t, so the bytes are copied over one by one.
std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Waits (generously) for a file that another process writes whole.
std::string await_file(const fs::path& path) {
    // Polls every 10 ms for at most 60 s and then reads only the first line. If the file never
    // appears, the stream fails and an empty string comes back, which callers treat as "no ids
    // yet".
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Whether the process has ended (or is gone) within a generous limit.
bool process_ends(DWORD pid) {
    // SYNCHRONIZE is the only right a wait needs. A pid that no longer opens counts as ended, and
    // a 60 s timeout or failed wait counts as still running.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    const DWORD waited = WaitForSingleObject(process, 60000);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

bool process_runs(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    // A zero timeout only polls the handle. WAIT_TIMEOUT means it is not yet signalled, so the
    // process is still running. A pid that cannot be opened counts as not running.
    const DWORD waited = WaitForSingleObject(process, 0);
    CloseHandle(process);
    return waited == WAIT_TIMEOUT;
}

// Ends a process this test started and could not hand to the runner.
void end_process(DWORD pid) {
    // Exit code 9 is arbitrary. The wait of up to 60 s makes sure the process has ended before the
    // caller goes on.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 60000);
        CloseHandle(process);
    }
}

// Each test gets its own temporary folder, holding a copy of the child named child.exe, and a
// fresh runner. Batch files, ran.txt and pids files land beside that copy, so no state passes
// between tests. folder is declared before runner, so it exists when the constructor body copies
// into it.
class WindowsProcessRunnerTest : public ::testing::Test {
protected:
    WindowsProcessRunnerTest() : runner(make_process_runner()) {
        fs::copy_file(child_path(), folder / "child.exe");
    }

    // VELTO_CHILD picks the child's behaviour and is set last, so it overrides any same-named
    // entry the caller passed. The braced fields are program, arguments, limit in ms, optional
    // standard input and environment overrides. The child's standard output is returned, and a
    // failed run throws Error.
    std::string run(const std::string& mode, std::vector<std::string> arguments = {}, std::uint64_t limit_ms = 60000,
                    std::optional<std::string> input = std::nullopt, std::map<std::string, std::string> env = {}) {
        env["VELTO_CHILD"] = mode;
        return runner->run_program_with_timeout({text_of(folder / "child.exe"), std::move(arguments), limit_ms,
                                                 std::move(input), std::move(env)});
    }

    // A batch file beside the child that hands its arguments on, and leaves a mark that it ran.
    fs::path write_batch(const std::string& name) {
        const fs::path batch = folder / name;
        // The batch writes "ran" to ran.txt before calling the child, so an existing ran.txt
        // proves cmd.exe executed it. %* forwards every argument to the quoted child path.
        std::ofstream(batch) << "@echo off\r\necho ran> \"" << text_of(folder / "ran.txt") << "\"\r\n\""
                             << text_of(folder / "child.exe") << "\" %*\r\n";
        return batch;
    }

    test::TempFolder folder;
    std::unique_ptr<ProcessRunner> runner;
};

// In "argv" mode the child prints its arguments as a JSON array. Comparing that array with one
// built from the same vector checks each argument byte for byte, including the empty one, trailing
// backslashes before a closing quote, embedded quotes, non-ASCII text and a line break.
TEST_F(WindowsProcessRunnerTest, EveryArgumentReachesTheChildsArgvUnchanged) {
    const std::vector<std::string> arguments = {
        "", "plain", "two words", "tab\there", "trailing\\", "C:\\Program Files\\", "C:\\dir\\file",
        "say \"hi\"", "back\\\"slash", "\\\\\"", "\"", "a\\\\b c", "%PATH%", "^&|<>()!", "a=b,c;d",
        "中文 ünïcödé", "line\nbreak", "  ", "-NoProfile",
    };
    const nlohmann::json expected(arguments);
    EXPECT_EQ(nlohmann::json::parse(run("argv", arguments)), expected);
    // One at a time too: a quoting fault that depends on the neighbour shows either way.
    for (const std::string& argument : arguments)
        EXPECT_EQ(nlohmann::json::parse(run("argv", {argument})), nlohmann::json({argument})) << argument;
}

// The same arguments go first straight to the child and then through tool.cmd, which reaches the
// child by way of cmd.exe and %*. Both runs must print the same array. None of these arguments
// holds a character that the next test expects to be refused.
TEST_F(WindowsProcessRunnerTest, BatchFileRunsThroughCmdWithItsArgumentsIntact) {
    write_batch("tool.cmd");
    const std::vector<std::string> arguments = {"install", "-g", "@scope/pkg", "two words", "", "a=b", "x,y",
                                                "semi;colon", "C:\\dir\\", "https://registry.example/path?x"};
    EXPECT_EQ(nlohmann::json::parse(run("argv", arguments)), nlohmann::json(arguments)) << "direct";
    EXPECT_EQ(nlohmann::json::parse(runner->run_program_with_timeout(
                  {text_of(folder / "tool.cmd"), arguments, 60000, std::nullopt, {{"VELTO_CHILD", "argv"}}})),
              nlohmann::json(arguments));
    EXPECT_TRUE(fs::exists(folder / "ran.txt"));
}

// Each of these eleven arguments must be refused by both calls before anything starts. The message
// gives the argument's 1-based position: 2 after "ok", and 1 for start_detached, which returns the
// text instead of throwing. It shows the character in quotes, or names a line break or carriage
// return in words. ran.txt must therefore be absent after all 22 attempts.
TEST_F(WindowsProcessRunnerTest, BatchFileIsNotStartedWithAnArgumentCmdWouldReadAsCode) {
    write_batch("refuse.cmd");
    const std::pair<std::string, std::string> cases[] = {
        {"%PATH%", "\"%\""},          {"a^b", "\"^\""},  {"a&calc", "\"&\""},  {"a|b", "\"|\""},
        {"<in", "\"<\""},             {">out", "\">\""}, {"say \"x\"", "\"\"\""}, {"!x!", "\"!\""},
        {"(x)", "\"(\""},             {"line\nbreak", "a line break"},     {"cr\rhere", "a carriage return"},
    };
    const std::string program = text_of(folder / "refuse.cmd");
    for (const auto& [argument, shown] : cases) {
        EXPECT_EQ(failure_of([&] {
                      runner->run_program_with_timeout({program, {"ok", argument}, 60000, std::nullopt, {}});
                  }),
                  "Failed to run " + program + ": argument 2 holds " + shown + ", which cmd.exe would read as code")
            << argument;
        EXPECT_EQ(runner->start_detached(program, {argument}),
                  "argument 1 holds " + shown + ", which cmd.exe would read as code");
    }
    EXPECT_FALSE(fs::exists(folder / "ran.txt")) << "the batch file must never have run";
}

TEST_F(WindowsProcessRunnerTest, FailureTextsCarryTheProgramStatusAndFirst500CharactersOfStandardError) {
    EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout({"nothere.exe", {}, 5000, std::nullopt, {}}); }),
              "Failed to run nothere.exe: program not found");
    const std::string missing = text_of(folder / "missing" / "tool.exe");
    EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout({missing, {}, 5000, std::nullopt, {}}); }),
              "Failed to run " + missing + ": program not found");

    // Standard error here is 600 three-byte characters, 1800 bytes. The message keeps 500
    // characters, the first 1500 bytes, so the cut counts characters and not bytes. The "x"
    // written to standard output does not appear in the message.
    std::string chinese;
    for (int i = 0; i < 600; ++i) chinese += "错";
    const std::string child = text_of(folder / "child.exe");
    EXPECT_EQ(failure_of([&] { run("exit:1", {}, 60000, std::nullopt, {{"VELTO_CHILD_ERR", chinese}, {"VELTO_CHILD_OUT", "x"}}); }),
              child + " exited with exit code: 1: " + chinese.substr(0, 500 * 3));
    // A status this large is shown in hexadecimal. An empty standard error leaves nothing after
    // the final ": ".
    EXPECT_EQ(failure_of([&] { run("exit:3221225477"); }), child + " exited with exit code: 0xc0000005: ");
    // Standard error alone does not fail a run; bytes that are not UTF-8 are replaced, nothing is trimmed.
    EXPECT_EQ(run("exit:0", {}, 60000, std::nullopt, {{"VELTO_CHILD_OUT", "A\\x80B\\xe2\\x82\r\n"}, {"VELTO_CHILD_ERR", "warn"}}),
              "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\r\n");
}

// "echo" copies standard input to standard output. An empty input and no input at all both give
// empty output. For the 1,048,576-byte input only the size is compared. "both" must come back as
// "done".
TEST_F(WindowsProcessRunnerTest, StandardInputIsWrittenThenClosedAndBothOutputsAreReadAtOnce) {
    EXPECT_EQ(run("echo", {}, 60000, std::string("line 1\nkey \"x\"\n")), "line 1\nkey \"x\"\n");
    EXPECT_EQ(run("echo", {}, 60000, std::string()), "");
    EXPECT_EQ(run("echo"), "") << "without input the child reads an empty one";
    const std::string big(1 << 20, 'k');
    EXPECT_EQ(run("echo", {}, 60000, big).size(), big.size());
    EXPECT_EQ(run("both"), "done");
}

// Without the override the child reports "<unset>". velto-found.exe is not found along the
// inherited path, but it is found once a "Path" override names bin. The child then reports exactly
// that folder as PATH, so the override replaced the value rather than adding to it.
TEST_F(WindowsProcessRunnerTest, ChildEnvironmentTakesOverridesAndTheProgramIsFoundAlongTheChildsPath) {
    EXPECT_EQ(run("env:VELTO_EXTRA", {}, 60000, std::nullopt, {{"VELTO_EXTRA", "wert ü"}}), "wert ü");
    EXPECT_EQ(run("env:VELTO_EXTRA"), "<unset>");
    fs::create_directory(folder / "bin");
    fs::copy_file(child_path(), folder / "bin" / "velto-found.exe");
    EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout({"velto-found.exe", {}, 5000, std::nullopt, {}}); }),
              "Failed to run velto-found.exe: program not found");
    // Names differ only in case on Windows: "Path" is the same variable as "PATH".
    EXPECT_EQ(runner->run_program_with_timeout({"velto-found.exe", {}, 60000, std::nullopt,
                                                {{"Path", text_of(folder / "bin")}, {"VELTO_CHILD", "env:PATH"}}}),
              text_of(folder / "bin"));
}

TEST_F(WindowsProcessRunnerTest, ChildInheritsNoHandleBeyondItsStandardStreams) {
    // The event is created inheritable in the test process, and its numeric handle value is passed
    // to the child. The child must answer "closed" for that value.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
    EXPECT_EQ(run("handle:" + value), "closed");
    CloseHandle(event);
}

TEST_F(WindowsProcessRunnerTest, TimeOutEndsTheChildWithEverythingItStarted) {
    // The limit grows until the child has had time to start its grandchild: what is checked is the
    // end of both, whatever the machine's load.
    const fs::path pids = folder / "pids";
    std::string ids;
    // The limits run 300, 600, 1200 and so on up to 38400 ms, eight tries, because 76800 exceeds
    // 64000. Every try must fail with the timeout text and last at least its limit. The child
    // writes the pids file holding its own id and its grandchild's id, separated by whitespace.
    for (std::uint64_t limit = 300; ids.empty() && limit <= 64000; limit *= 2) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failure_of([&] { run("tree:" + text_of(pids), {}, limit); }),
                  "Command timed out: " + text_of(folder / "child.exe"));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limit));
        if (fs::exists(pids)) ids = await_file(pids);
    }
    ASSERT_FALSE(ids.empty());
    DWORD child = 0, grandchild = 0;
    std::istringstream(ids) >> child >> grandchild;
    ASSERT_GT(grandchild, 0u);
    EXPECT_TRUE(process_ends(child));
    EXPECT_TRUE(process_ends(grandchild)) << "the grandchild must end with its parent's tree";
}

TEST_F(WindowsProcessRunnerTest, OverdueChildIsHandedOverRunningAndItsTreeEndsOnRequest) {
    const fs::path pids = folder / "pids";
    std::unique_ptr<OverdueChild> overdue;
    std::string ids;
    for (std::uint64_t limit = 300; ids.empty() && limit <= 64000; limit *= 2) {
        // The last field points at overdue. On a timeout the runner fills it with a handle to the
        // tree, still running, rather than ending the tree. If no ids arrive, that tree is ended
        // and a longer limit is tried, and each try overwrites overdue.
        ProgramRun tree{text_of(folder / "child.exe"), {}, limit, std::nullopt, {{"VELTO_CHILD", "tree:" + text_of(pids)}}, &overdue};
        EXPECT_EQ(failure_of([&] { runner->run_program_with_timeout(tree); }), "Command timed out: " + tree.program);
        ASSERT_NE(overdue, nullptr);
        // Handed over still running: it writes its ids whenever it gets there.
        ids = await_file(pids);
        if (ids.empty()) overdue->end_tree();
    }
    DWORD child = 0, grandchild = 0;
    std::istringstream(ids) >> child >> grandchild;
    ASSERT_GT(grandchild, 0u);
    EXPECT_TRUE(process_runs(child));
    EXPECT_TRUE(process_runs(grandchild));
    overdue->end_tree();
    EXPECT_TRUE(process_ends(child));
    EXPECT_TRUE(process_ends(grandchild));
    overdue->end_tree();  // a second call does nothing
}

TEST_F(WindowsProcessRunnerTest, DetachedAndConsoleStartsAreNotWaitedFor) {
    // These two calls take no environment, so the child's mode goes through the test process's own
    // variables and is cleared afterwards. start_detached runs on another thread, so a call that
    // waited on its child shows up as a 60 s timeout instead of hanging. Each child writes its
    // pid, must still be running, and is then ended here.
    SetEnvironmentVariableW(L"VELTO_CHILD", (L"pid:" + (folder / "detached").wstring()).c_str());
    auto start = std::async(std::launch::async, [&] { return runner->start_detached(text_of(folder / "child.exe"), {}); });
    ASSERT_EQ(start.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(start.get(), std::nullopt);
    SetEnvironmentVariableW(L"VELTO_CHILD", (L"pid:" + (folder / "console").wstring()).c_str());
    EXPECT_EQ(runner->start_in_new_console(text_of(folder / "child.exe"), {}), std::nullopt);
    SetEnvironmentVariableW(L"VELTO_CHILD", nullptr);
    for (const char* name : {"detached", "console"}) {
        const DWORD pid = static_cast<DWORD>(std::stoul(await_file(folder / name)));
        EXPECT_TRUE(process_runs(pid)) << name;
        end_process(pid);
    }
    // Unlike run_program_with_timeout, start_detached gives the reason without the "Failed to run"
    // prefix.
    EXPECT_EQ(runner->start_detached("nothere.exe", {}), "program not found");
}

}  // namespace
}  // namespace velto::platform
