// The program as it ships, started with every switch that the test builds read: none of them reaches
// it. It opens no inspector port for a WebDriver to drive it (not even when WebKit's own variable names
// one), start-up cannot be made to fail, it prints no start-up marks and keeps no start log. The test build, started the same way, shows each effect, so
// that the checks below can see them.
#include <sys/inotify.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "window_harness.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// The switches that only the test builds read (tests/tools/velto_test_shell_main.cpp).
const std::vector<std::string> kTestSwitches = {
    "--automation",          "VELTO_TEST_FAIL_CONFIG",    "VELTO_TRACE_STARTUP",     "VELTO_TEST_UPDATE_ENDPOINT",
    "VELTO_TEST_UPDATE_KEY", "VELTO_TEST_SERVICE_ORIGIN", "VELTO_TEST_PAGE_CONSOLE", "VELTO_TEST_START_LOG"};

TEST(ShippedProgram, HoldsNoneOfTheSwitchesOfTheTestBuilds) {
    const std::string shipped = read_file(shipped_program()), test_build = read_file(shell_program());
    ASSERT_FALSE(shipped.empty()) << shipped_program();
    for (const std::string& name : kTestSwitches) {
        EXPECT_EQ(shipped.find(name), std::string::npos) << name;
        EXPECT_NE(test_build.find(name), std::string::npos) << name;
    }
    // Switches that no build reads any more.
    for (const char* name : {"VELTO_AUTOMATION", "VELTO_TEST_INSTANCE_TAG"}) {
        EXPECT_EQ(shipped.find(name), std::string::npos) << name;
        EXPECT_EQ(test_build.find(name), std::string::npos) << name;
    }
}

// Tells when a file has been opened: the page's first command at start reads the login-session file,
// so once it has been opened the page has run.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) ADD_FAILURE() << "cannot watch " << file;
    }
    ~OpenWatch() { close(fd_); }
    bool opened() {
        char events[4096];
        if (read(fd_, events, sizeof events) > 0) seen_ = true;
        return seen_;
    }

private:
    int fd_;
    bool seen_ = false;
};

struct Seen {
    bool window = false;
    bool page_ran = false;
    bool inspector_listens = false;
    bool driven = false;          // a WebDriver at the inspector port got a session
    // "first-script" on stdout: it comes before the page's own scripts, so before the page has run.
    bool start_marks = false;
    bool start_log = false;       // a start log was written
    std::optional<int> exit_code;  // after the window was closed, or when it ended by itself
    std::string output;
};

class ShippedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed (webkit2gtk-driver)";
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);
    }

    void TearDown() override {
        stop(driver_);
        for (pid_t pid : started_) stop(pid);
        reap_orphans();
    }

    // Starts `program` with every test switch set, as a person who found them might, and sees which of
    // them took effect.
    Seen start_with_every_switch(const std::filesystem::path& program, bool fail_config) {
        const std::filesystem::path data = home_.root() / "data" / "diz.ereveriv.uzaruvudiro";
        std::filesystem::create_directories(data);
        write_file(data / "login-session.json", "");
        OpenWatch session(data / "login-session.json");
        const std::filesystem::path start_log = home_.root() / "start.log", output = home_.root() / "program.log";
        std::filesystem::remove(start_log);
        std::filesystem::remove(output);

        const int inspector = free_port();
        Env env = x_.env();
        env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
        env["VELTO_AUTOMATION"] = "0";
        env["VELTO_TRACE_STARTUP"] = "1";
        env["VELTO_TEST_START_LOG"] = start_log.string();
        env["VELTO_TEST_INSTANCE_TAG"] = "first";
        if (fail_config) env["VELTO_TEST_FAIL_CONFIG"] = "1";
        pid_t pid = spawn({program.string(), "--automation"}, env, output.string());
        EXPECT_GT(pid, 0);
        started_.push_back(pid);

        Seen seen;
        std::optional<std::string> window = x_.wait_for_window(pid);
        seen.window = window.has_value();
        if (window) {
            seen.page_ran = eventually([&] { return session.opened(); }, 30s);
            seen.inspector_listens = listens(inspector);
            if (seen.inspector_listens) seen.driven = driver_attaches(inspector);
            x_.tool({"wmctrl", "-i", "-c", *window});
        }
        seen.exit_code = wait_exit(pid, 20s);
        std::erase(started_, pid);
        seen.output = read_file(output);
        seen.start_marks = seen.output.find("first-script\n") != std::string::npos;
        seen.start_log = std::filesystem::exists(start_log);
        return seen;
    }

    static bool listens(int port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    // Whether a WebDriver told to attach to the inspector port gets a session there.
    bool driver_attaches(int inspector) {
        const int port = free_port();
        driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port),
                         "--target=127.0.0.1:" + std::to_string(inspector)},
                        x_.env(), (home_.root() / "driver.log").string());
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        EXPECT_TRUE(eventually([&] { return client.Get("/status") != nullptr; }, 10s)) << "WebKitWebDriver did not start";
        httplib::Result result = client.Post("/session", json{{"capabilities", json::object()}}.dump(), "application/json");
        json reply = result ? json::parse(result->body, nullptr, false) : json();
        const bool attached = reply.is_object() && reply.contains("value") && reply["value"].is_object() &&
                              reply["value"].contains("sessionId");
        if (attached) client.Delete(("/session/" + reply["value"]["sessionId"].get<std::string>()).c_str());
        stop(driver_);
        driver_ = -1;
        return attached;
    }

    TestHome home_;
    XSession x_;
    pid_t driver_ = -1;
    std::vector<pid_t> started_;
};

TEST_F(ShippedProgramTest, NoTestSwitchReachesIt) {
    Seen shipped = start_with_every_switch(shipped_program(), true);
    EXPECT_TRUE(shipped.window) << "start-up was made to fail: " << shipped.output;
    EXPECT_TRUE(shipped.page_ran) << shipped.output;
    EXPECT_FALSE(shipped.inspector_listens);
    EXPECT_FALSE(shipped.start_marks) << shipped.output;
    EXPECT_FALSE(shipped.start_log);
    EXPECT_EQ(shipped.exit_code, 0) << shipped.output;

    // The same checks see every switch in the test build (its failing start-up has a test of its own).
    Seen test_build = start_with_every_switch(shell_program(), false);
    EXPECT_TRUE(test_build.window) << test_build.output;
    EXPECT_TRUE(test_build.page_ran) << test_build.output;
    EXPECT_TRUE(test_build.inspector_listens);
    EXPECT_TRUE(test_build.driven) << read_file(home_.root() / "driver.log");
    EXPECT_TRUE(test_build.start_marks) << test_build.output;
    EXPECT_TRUE(test_build.start_log);
}

}  // namespace
}  // namespace velto::test
