// Self-update end to end in the real window, driven through the page's update dialog as a person
// would: a program built for tests, pointed by its test hooks at a loopback manifest and a key made
// here, finds a newer build, verifies and installs it over its own file, and restarts into it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "support/fake_service.hpp"
#include "support/minisign_keys.hpp"
#include "window_harness.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Each test gets a private X session, a fresh minisign key pair and a writable copy of the current
// test build as the installed program, which WebKitWebDriver then starts and drives.
class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed (webkit2gtk-driver)";
        if (!MinisignKeys::tool_available()) GTEST_SKIP() << "minisign is not installed";
        // Set before anything is started, so that the build restarted by the update becomes this
        // process's child and can be waited for and ended.
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);
        keys_ = std::make_unique<MinisignKeys>();

        // The installed program: a copy that the update may replace.
        program_ = home_.root() / "app" / "velto";
        std::filesystem::create_directories(program_.parent_path());
        std::filesystem::copy_file(VELTO_TEST_SHELL_CURRENT, program_);
        // The test later checks that the installed file keeps exactly this mode after the update
        // replaced it.
        std::filesystem::permissions(program_, std::filesystem::perms(0755));
    }

    void TearDown() override {
        // The session is deleted while the driver still runs, since the request goes through it.
        if (client_ && !session_.empty()) request("DELETE", "/session/" + session_);
        stop(driver_);
        for (pid_t pid : children_running(program_)) stop(pid);
        // Each start in the log is covered, the restarted build included, which children_running
        // may have missed.
        for (const auto& [version, pid] : program_starts(start_log_)) stop_if_child(pid);
        reap_orphans();
    }

    // waitpid with WNOHANG gives 0 only for a child still running; an ended child is reaped here
    // and a non-child gives -1, so no signal goes to a pid that is not a live child.
    void stop_if_child(pid_t pid) {
        if (waitpid(pid, nullptr, WNOHANG) == 0) stop(pid);
    }

    // The program gets the test hooks only by way of the driver's environment, so env goes to the
    // driver's spawn.
    void start_driver(Env env) {
        int port = free_port();
        driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)}, env, (home_.root() / "driver.log").string());
        ASSERT_GT(driver_, 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
        client_->set_read_timeout(120, 0);
        // An ASSERT here only leaves this helper, so the caller checks HasFatalFailure afterwards.
        ASSERT_TRUE(eventually([&] { return client_->Get("/status") != nullptr; }, 10s)) << "WebKitWebDriver did not start";
        json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", program_.string()}, {"args", {"--automation"}}}}}}}}};
        json value = request("POST", "/session", caps);
        ASSERT_TRUE(value.contains("sessionId")) << value.dump() << read_file(home_.root() / "driver.log");
        session_ = value["sessionId"];
    }

    // A request that gets no answer yields an object with an "error" member; an unparsable body
    // yields a discarded json value; a WebDriver reply is unwrapped from its "value" member.
    json request(const std::string& method, const std::string& path, const json& body = json::object()) {
        httplib::Result result = method == "DELETE" ? client_->Delete(path.c_str())
                                                    : client_->Post(path.c_str(), body.dump(), "application/json");
        if (!result) return {{"error", "no answer from WebKitWebDriver"}};
        json reply = json::parse(result->body, nullptr, false);
        return reply.is_object() && reply.contains("value") ? reply["value"] : reply;
    }

    // The first element matching `xpath`, once the page shows it.
    std::optional<std::string> wait_for_element(const std::string& xpath, std::chrono::milliseconds limit = 30s) {
        std::optional<std::string> id;
        eventually([&] {
            json found = request("POST", "/session/" + session_ + "/element", {{"using", "xpath"}, {"value", xpath}});
            // WebDriver errors come back as an object holding "error", so they count as not found
            // yet and the lookup is retried every 50ms until `limit`, then nothing.
            if (!found.is_object() || found.contains("error") || found.empty()) return false;
            // The element reply has one member whose value is the element's id, taken without
            // naming its key.
            id = found.begin().value().get<std::string>();
            return true;
        }, limit);
        return id;
    }

    void click(const std::string& element) {
        request("POST", "/session/" + session_ + "/element/" + element + "/click");
    }

    // normalize-space lets a button match even with spaces around or inside its text.
    static std::string button(const std::string& text) { return "//button[normalize-space()='" + text + "']"; }

    TestHome home_;
    XSession x_;
    std::unique_ptr<MinisignKeys> keys_;
    std::filesystem::path program_;
    std::filesystem::path start_log_ = home_.root() / "starts.log";
    pid_t driver_ = -1;
    std::unique_ptr<httplib::Client> client_;
    std::string session_;
};

TEST_F(UpdateWindowTest, FindsVerifiesInstallsAndRestartsIntoTheNewerBuild) {
    // These bytes are both what the server hands out and what the installed file must equal
    // afterwards.
    const std::string next = read_file(VELTO_TEST_SHELL_NEXT);
    ASSERT_FALSE(next.empty());
    std::filesystem::path package = home_.root() / "package";
    write_file(package, next);

    test::FakeService server;
    // The signature is made with the key from SetUp over the very bytes that the second route
    // serves.
    json manifest = {{"version", "99.0.0"},
                     {"notes", "A far newer build"},
                     {"desktop_update", {{"mode", "prompt"}}},
                     {"packages", {{"linux-x86_64", {{"url", server.origin() + "/velto-99.0.0"}, {"signature", keys_->sign(package, "velto 99.0.0 linux-x86_64")}}}}}};
    server.on("GET", "/latest.json", test::ScriptedReply::json(200, manifest));
    server.on("GET", "/velto-99.0.0", test::ScriptedReply::text(200, next, "application/octet-stream"));

    // A signed-in account, so that the page opens its main view at once (the plain form of the file).
    write_file(home_.root() / "data" / "diz.ereveriv.uzaruvudiro" / "login-session.json",
               json{{"version", 1}, {"siteUrl", "https://veltorouter.com/"}, {"account", {{"apiKey", "sk-velto-update-test"}}},
                    {"savedAt", "1700000000"}}.dump());

    Env env = x_.env();
    // These hooks point the update check at the loopback server and at the key from SetUp, and
    // make each start write a "{version} {pid}" line.
    env["VELTO_TEST_UPDATE_ENDPOINT"] = server.origin() + "/latest.json";
    env["VELTO_TEST_UPDATE_KEY"] = keys_->public_key_base64();
    env["VELTO_TEST_START_LOG"] = start_log_.string();
    start_driver(env);
    // start_driver's ASSERTs cannot end this test by themselves.
    ASSERT_FALSE(HasFatalFailure());

    // The page checks on entering the main view and, as the manifest asks, opens its dialog.
    auto install = wait_for_element(button("立即更新"));
    ASSERT_TRUE(install) << "no update dialog; driver log:\n" << read_file(home_.root() / "driver.log");
    EXPECT_TRUE(wait_for_element(button("更新 v99.0.0"), 5s)) << "no update button in the top bar";
    EXPECT_TRUE(wait_for_element("//*[normalize-space()='A far newer build']", 5s)) << "the release notes are not shown";
    click(*install);

    // Up to 120s, since the download, verification and install all happen before this button
    // shows.
    auto restart = wait_for_element(button("退出并完成更新"), 120s);
    ASSERT_TRUE(restart) << "the install did not finish";
    EXPECT_TRUE(wait_for_element("//*[normalize-space()='更新已安装']", 5s));
    EXPECT_TRUE(read_file(program_) == next) << "the program's file is not the new build";
    struct stat st {};
    ASSERT_EQ(::stat(program_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The update leaves nothing behind in the data folder's updates directory.
    EXPECT_TRUE(std::filesystem::is_empty(home_.root() / "data" / "diz.ereveriv.uzaruvudiro" / "updates"));
    // The dialog's own check, the install's second check, and the one download.
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    // Exactly three requests, in this order; a second download or a missing check changes the
    // list.
    EXPECT_EQ(paths, (std::vector<std::string>{"/latest.json", "/latest.json", "/velto-99.0.0"}));
    // The first start's logged version must appear in the update check's user agent.
    EXPECT_EQ(server.requests().front().header("user-agent"), "RivuzEzededDesktop/" + program_starts(start_log_).front().first);

    click(*restart);
    session_.clear();  // the driver's browser is going away
    ASSERT_TRUE(eventually([&] { return program_starts(start_log_).size() == 2; }, 30s)) << read_file(start_log_);
    auto [version, pid] = program_starts(start_log_).back();
    EXPECT_EQ(version, "99.0.0");
    // The first start ran the version embedded in this build's config, so the update really went
    // from it to 99.0.0.
    EXPECT_EQ(program_starts(start_log_).front().first, config::build_generated_context(config::embedded_assets()).version);
    EXPECT_TRUE(x_.wait_for_window(pid)) << "the new build opened no window";
    // The restarted build keeps the installed path and the driver's arguments.
    EXPECT_EQ(cmdline_of(pid), (std::vector<std::string>{program_.string(), "--automation"}));
    // Being this process's child through the subreaper, the restarted build can be ended here.
    stop_if_child(pid);
}

}  // namespace
}  // namespace velto::test
