// The real program in a real (virtual) X session: its window, the single-instance hand-over, closing,
// and how start-up fails.
#include <cstdlib>

#include "window_harness.hpp"

namespace velto::test {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);
    }

    void TearDown() override {
        for (pid_t pid : started_) stop(pid);
        for (pid_t pid : children_running(shell_program())) stop(pid);
        reap_orphans();
    }

    pid_t start_program(std::vector<std::string> args = {}, const Env& extra = {}) {
        args.insert(args.begin(), shell_program().string());
        Env env = x_.env();
        for (const auto& [k, v] : extra) env[k] = v;
        pid_t pid = spawn(args, env, (home_.root() / ("program-" + std::to_string(started_.size()) + ".log")).string());
        EXPECT_GT(pid, 0) << "could not start " << args[0];
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    // The test has waited for this one itself.
    void forget(pid_t pid) { std::erase(started_, pid); }

    std::string log(std::size_t index) const {
        return read_file(home_.root() / ("program-" + std::to_string(index) + ".log"));
    }

    TestHome home_;
    XSession x_;
    std::vector<pid_t> started_;
};

TEST_F(WindowTest, OpensOneCentredWindowTitledVeltoThatCannotShrinkBelowItsStartSize) {
    pid_t pid = start_program();
    std::optional<std::string> window = x_.wait_for_window(pid);
    ASSERT_TRUE(window) << log(0);
    EXPECT_TRUE(eventually([&] { return x_.windows_of(pid).size() == 1u; }, 30s));
    EXPECT_EQ(x_.tool({"xdotool", "getwindowname", *window}).out, "Velto\n");

    std::map<std::string, int> g = x_.geometry(*window);
    EXPECT_EQ(g["WIDTH"], 1080);
    EXPECT_EQ(g["HEIGHT"], 700);
    // Centred on the 1920 x 1080 screen; the window manager's frame may shift it a little.
    EXPECT_NEAR(g["X"], (1920 - 1080) / 2, 40);
    EXPECT_NEAR(g["Y"], (1080 - 700) / 2, 40);

    EXPECT_NE(x_.tool({"xprop", "-id", *window, "WM_NORMAL_HINTS"}).out.find("minimum size: 1080 by 700"),
              std::string::npos);
    x_.tool({"xdotool", "windowsize", *window, "600", "400"});
    std::this_thread::sleep_for(300ms);
    g = x_.geometry(*window);
    EXPECT_GE(g["WIDTH"], 1080);
    EXPECT_GE(g["HEIGHT"], 700);
    // A larger size is allowed: the window stays resizable.
    x_.tool({"xdotool", "windowsize", *window, "1300", "800"});
    EXPECT_TRUE(eventually([&] { return x_.geometry(*window)["WIDTH"] == 1300; }, 3s));
}

TEST_F(WindowTest, ASecondStartHandsOverAndEndsWithZeroWithoutAWindow) {
    pid_t first = start_program({"--first"});
    std::optional<std::string> window = x_.wait_for_window(first);
    ASSERT_TRUE(window) << log(0);

    pid_t second = start_program({"--second", "two words"});
    EXPECT_EQ(wait_exit(second, 20s), 0) << log(1);
    forget(second);
    EXPECT_TRUE(x_.windows_of(second).empty());
    EXPECT_TRUE(eventually([&] { return x_.windows_of(first).size() == 1u; }, 30s));
    // The running window is shown and has the focus.
    EXPECT_TRUE(eventually([&] { return x_.tool({"xdotool", "getactivewindow"}).out == *window + "\n"; }, 5s));
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the running instance must keep running";
}

TEST_F(WindowTest, AMinimisedWindowStaysMinimisedWhenTheProgramIsStartedAgain) {
    pid_t first = start_program();
    std::optional<std::string> window = x_.wait_for_window(first);
    ASSERT_TRUE(window) << log(0);
    x_.tool({"xdotool", "windowminimize", *window});
    ASSERT_TRUE(eventually([&] { return x_.iconic(*window); }, 5s));

    pid_t second = start_program();
    EXPECT_EQ(wait_exit(second, 20s), 0) << log(1);
    forget(second);
    std::this_thread::sleep_for(500ms);  // room for a wrongly de-iconified window to show up
    EXPECT_TRUE(x_.iconic(*window));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramWithTheLoopsExitCode) {
    pid_t pid = start_program();
    std::optional<std::string> window = x_.wait_for_window(pid);
    ASSERT_TRUE(window) << log(0);
    x_.tool({"wmctrl", "-i", "-c", *window});
    EXPECT_EQ(wait_exit(pid, 20s), 0) << log(0);
    forget(pid);

    // The guard went with it: the next start is the running instance again.
    pid_t next = start_program();
    EXPECT_TRUE(x_.wait_for_window(next)) << log(1);
}

// A runtime folder that other users can enter could let them hold the single-instance name or read
// hand-overs: the guard is not kept there, and the program runs on its own and says why.
TEST_F(WindowTest, WithoutAPrivateRuntimeFolderTheProgramStartsOnItsOwnAndSaysWhy) {
    const std::filesystem::path runtime = home_.root() / "runtime";
    std::filesystem::permissions(runtime, std::filesystem::perms(0755));
    pid_t first = start_program();
    ASSERT_TRUE(x_.wait_for_window(first)) << log(0);
    EXPECT_NE(log(0).find("velto: starting without the single-instance guard: The single-instance folder " +
                          runtime.string() + " is open to other users (mode 0755)\n"),
              std::string::npos)
        << log(0);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the program must keep running";
}

// Start-up stops before it reaches the window system, so this needs no display.
TEST(StartUp, AConfigurationThatCannotBeBuiltEndsWith101AndOneLine) {
    TestHome home;
    Env env = home.env("");
    env.erase("DISPLAY");
    env["VELTO_TEST_FAIL_CONFIG"] = "1";
    std::filesystem::path log = home.root() / "program.log";
    pid_t pid = spawn({shell_program().string()}, env, log.string());
    ASSERT_GT(pid, 0);
    std::optional<int> code = wait_exit(pid, 20s);
    if (!code) stop(pid);
    EXPECT_EQ(code, 101);
    std::string text = read_file(log);
    EXPECT_NE(text.find("building the application configuration failed"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace velto::test
