// The whole road of a user in the real window, driven through WebKitWebDriver as a person would: a
// test build of the program (its requests for the service's hosts sent to the loopback fake service,
// the recording fakes of the outside programs first on PATH) in a private X session and home.
// First start, code login, connecting two command-line agents, a diagnosis, a disconnect, a quit and
// reopen, a forced logout, the browser login, an update installed and restarted into, and the Codex
// app connected in the new build. Screenshots of the main steps land in test-artifacts/journey/ of the
// source folder (light and dark); any console error or policy violation of the page fails the journey.
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "journey_driver.hpp"
#include "support/fake_programs.hpp"
#include "support/fake_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/reg_file.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

constexpr const char* kKey = "sk-velto-journey-phone-key";
constexpr const char* kBrowserKey = "sk-velto-journey-browser-key";
constexpr const char* kDataFolder = "diz.ereveriv.uzaruvudiro";
// What WebKit writes when the browser's inspector cannot listen on the port the driver gave it.
constexpr const char* kInspectorRefused = "Failed to start remote inspector server";

// What the user had before the program touched anything; a disconnect must give it back byte for byte.
constexpr const char* kUserCodexConfig = "# my own settings\nmodel = \"o3\"\n[projects.\"/home/me/src\"]\ntrust_level = \"trusted\"\n";
constexpr const char* kUserClaudeSettings = "{\n  \"theme\": \"dark\",\n  \"env\": {\n    \"MY_FLAG\": \"1\"\n  }\n}\n";

ScriptedReply sse(std::vector<std::string> lines) {
    ScriptedReply reply;
    reply.content_type = "text/event-stream";
    for (auto& line : lines) reply.chunks.push_back({std::move(line), std::chrono::milliseconds(20), ""});
    return reply;
}

// The page's console lines that report an error or a refused load (policy violations are errors).
std::vector<std::string> console_errors(const std::string& log) {
    std::vector<std::string> out;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("CONSOLE") != std::string::npos &&
            (line.find("ERROR") != std::string::npos || line.find("Refused") != std::string::npos))
            out.push_back(line);
    return out;
}

class JourneyTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed (webkit2gtk-driver)";
        if (!MinisignKeys::tool_available()) GTEST_SKIP() << "minisign is not installed";
        if (!on_path("python3")) GTEST_SKIP() << "python3 is not installed (the stand-in browser needs it)";
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);
        keys_ = std::make_unique<MinisignKeys>();
        shots_ = std::filesystem::path(std::getenv("VELTO_SOURCE_DIR") ? std::getenv("VELTO_SOURCE_DIR") : ".") /
                 "test-artifacts" / "journey";

        // The installed program: a copy that the update may replace.
        program_ = home_.root() / "app" / "velto";
        std::filesystem::create_directories(program_.parent_path());
        std::filesystem::copy_file(VELTO_TEST_SHELL_CURRENT, program_);
        std::filesystem::permissions(program_, std::filesystem::perms(0755));

        serve_the_account();
        set_up_the_users_machine();
    }

    void TearDown() override {
        if (HasFailure() && driver_pid_ > 0 && !driver_.session().empty()) show_what_the_user_saw();
        if (driver_pid_ > 0) driver_.quit();
        stop(driver_pid_);
        for (pid_t pid : children_running(program_)) stop(pid);
        for (const auto& [version, pid] : program_starts(start_log_))
            if (waitpid(pid, nullptr, WNOHANG) == 0) stop(pid);
        reap_orphans();
    }

    std::filesystem::path home() const { return home_.root() / "home"; }

    void serve_the_account() {
        service_.on("GET", "/auth/sendsms", ScriptedReply::json(200, {{"message", "ok"}, {"expiresIn", 300}}));
        service_.on("POST", "/auth/smsSignIn", ScriptedReply::json(200, {{"accessToken", "sess-phone"}, {"userId", "u-journey"}}));
        service_.on("POST", "/admin/api-keys/issue",
                    std::vector<ScriptedReply>{ScriptedReply::json(200, {{"apiKey", kKey}, {"userId", "u-journey"}}),
                                               ScriptedReply::json(200, {{"apiKey", kBrowserKey}, {"userId", "u-journey"}})});
        service_.on("POST", "/api/cli-auth/exchange",
                    ScriptedReply::json(200, {{"apiKey", "sk-velto-exchanged"}, {"token", "sess-browser"}, {"userId", "u-journey"},
                                              {"username", "旅行者"}}));
        service_.on("GET", "/api/user/me", ScriptedReply::json(200, {{"userId", "u-journey"}, {"username", "旅行者"}}));
        service_.on("GET", "/v1/billing/me/balance", ScriptedReply::json(200, {{"code", 0}, {"data", {{"balance", 88}, {"currency", "CNY"}}}}));
        service_.on("GET", "/v1/billing/discounts", ScriptedReply::json(200, {{"code", 0}, {"data", {{"series", {{{"pct", 35}}}}}}}));
        service_.on("POST", "/api/v1/telemetry/events", ScriptedReply::json(200, json::object()));
        service_.on("POST", "/v1/responses",
                    sse({"event: response.output_text.delta\n",
                         "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Hi\"}\n\n"}));
        service_.on("POST", "/v1/messages",
                    sse({"event: content_block_delta\n",
                         "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n"}));
        offer_release("98.0.0", "ignored package");
    }

    // The update manifest offers `version`, whose package is `package`.
    void offer_release(const std::string& version, const std::string& package) {
        std::filesystem::path file = home_.root() / ("package-" + version);
        write_file(file, package);
        json manifest = {{"version", version},
                         {"notes", "Release " + version},
                         {"desktop_update", {{"mode", "prompt"}}},
                         {"packages",
                          {{"linux-x86_64",
                            {{"url", service_.origin() + "/velto-" + version},
                             {"signature", keys_->sign(file, "velto " + version + " linux-x86_64")}}}}}};
        service_.on("GET", "/latest.json", ScriptedReply::json(200, manifest));
        service_.on("GET", "/velto-" + version, ScriptedReply::text(200, package, "application/octet-stream"));
    }

    void set_up_the_users_machine() {
        write_file(home() / ".codex" / "config.toml", kUserCodexConfig);
        write_file(home() / ".claude" / "settings.json", kUserClaudeSettings);
        // The command-line agents are installed: where.exe finds them along PATH.
        FakePrograms::make_executable(programs_.bin_dir() / "codex");
        FakePrograms::make_executable(programs_.bin_dir() / "claude");
        // A user-level variable that points Claude Code elsewhere: the diagnosis finds it.
        registry_ = home_.root() / "environment.reg";
        write_reg_utf8(registry_, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
                                  "\"ANTHROPIC_BASE_URL\"=\"https://other.example\"\r\n");
        // The stand-in browser: follows the authorization address straight back to the loopback
        // callback, as the service's page does for a signed-in browser.
        std::filesystem::path bin = home_.root() / "browser-bin";
        std::filesystem::create_directories(bin);
        opened_ = home_.root() / "opened.txt";
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n"
            << "python3 - \"$1\" <<'EOF' >/dev/null 2>&1 &\n"
               "import sys, urllib.parse as p, urllib.request as r\n"
               "q = p.parse_qs(p.urlsplit(sys.argv[1]).query)\n"
               "if 'redirect_uri' in q:\n"
               "    r.urlopen(q['redirect_uri'][0] + '?' + p.urlencode({'code': 'browser-code', 'state': q['state'][0]}), timeout=60).read()\n"
               "EOF\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);

        env_ = x_.env();
        for (const auto& [name, value] : programs_.environment(bin.string() + ":" + env_["PATH"])) env_[name] = value;
        env_["VELTO_TEST_SERVICE_ORIGIN"] = service_.origin();
        env_["VELTO_TEST_UPDATE_ENDPOINT"] = service_.origin() + "/latest.json";
        env_["VELTO_TEST_UPDATE_KEY"] = keys_->public_key_base64();
        env_["VELTO_TEST_START_LOG"] = start_log_.string();
        env_["VELTO_TEST_PAGE_CONSOLE"] = "1";
        env_["VELTO_REGISTRY_FILE"] = registry_.string();
        if (GetParam() == "dark") env_["GTK_THEME"] = "Adwaita:dark";
    }

    // Whether a process has ended (gone, or a zombie its parent has not reaped yet).
    static bool has_ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto close = line.rfind(')');
        return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
    }

    void open_the_program() {
        // An earlier copy of the program that is still shutting down holds its ports (its inspector's
        // among them) and its single-instance name: the next one starts once it has ended.
        EXPECT_TRUE(eventually([&] {
            for (const auto& [version, pid] : program_starts(start_log_))
                if (!has_ended(pid)) return false;
            return true;
        }, 60s)) << "an earlier copy of the program did not end";
        std::string error;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // Every opening gets a driver of its own: one that has lost its browser under it (the
            // update's restart) was seen to hand the next browser an inspector port still in use.
            end_the_driver();
            start_the_driver();
            if (HasFatalFailure()) return;
            if (start_session(error)) return;
        }
        FAIL() << error << read_file(driver_log_);
    }

    // Starts the driver's session. A browser whose inspector could not take its port is never
    // reached, and the driver would wait minutes for it: that is given up as soon as the browser says
    // so, by ending the driver (and then the stranded browser).
    bool start_session(std::string& error) {
        const std::size_t refused_before = count_of(read_file(driver_log_), kInspectorRefused);
        auto started = std::async(std::launch::async, [&] { return driver_.start(program_, error).has_value(); });
        while (started.wait_for(100ms) != std::future_status::ready)
            if (driver_pid_ > 0 && count_of(read_file(driver_log_), kInspectorRefused) > refused_before) {
                std::cerr << "[journey] the browser's inspector could not take its port: starting again\n";
                end_the_driver();
            }
        return started.get();
    }

    // Ends the driver and the browser it leaves behind (handed to this process, a subreaper).
    void end_the_driver() {
        if (driver_pid_ < 0) return;
        stop(driver_pid_);
        driver_pid_ = -1;
        eventually([&] {
            for (pid_t pid : children_running(program_)) stop(pid);
            return children_running(program_).empty();
        }, 60s);
    }

    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

    // After a failure: the window as it stood, saved beside the steps' screenshots, and its text.
    void show_what_the_user_saw() {
        driver_.screenshot(shots_ / ("failed-" + GetParam() + ".png"));
        json text = driver_.request("POST", "/session/" + driver_.session() + "/execute/sync",
                                    {{"script", "return document.body.innerText;"}, {"args", json::array()}});
        std::cerr << "[journey] the window showed:\n" << (text.is_string() ? text.get<std::string>() : text.dump()) << "\n";
    }

    void start_the_driver() {
        int port = free_port();
        driver_pid_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)}, env_, driver_log_.string());
        ASSERT_GT(driver_pid_, 0);
        driver_.connect(port);
        ASSERT_TRUE(eventually([&] { return driver_.ready(); }, 30s)) << "WebKitWebDriver did not start";
    }

    void shot(const std::string& step) {
        std::cerr << "[journey] " << step << " at "
                  << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began_).count() << " s\n";
        EXPECT_TRUE(driver_.screenshot(shots_ / (step + "-" + GetParam() + ".png"))) << "no screenshot of " << step;
        EXPECT_EQ(console_errors(read_file(driver_log_)), std::vector<std::string>{}) << "at " << step;
    }

    std::vector<RecordedRequest> requests_to(const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (auto& r : service_.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    TestHome home_;
    XSession x_;
    std::unique_ptr<MinisignKeys> keys_;
    FakeService service_;
    FakePrograms programs_;
    std::filesystem::path program_, shots_, registry_, opened_;
    std::filesystem::path start_log_ = home_.root() / "starts.log";
    std::filesystem::path driver_log_ = home_.root() / "driver.log";
    Env env_;
    pid_t driver_pid_ = -1;
    PageDriver driver_;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

using D = PageDriver;

std::set<std::string> first_rows(PageDriver& page, std::size_t count) {
    std::vector<std::string> rows = page.rows_on_screen();
    if (rows.size() < count) return {};
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count)};
}
const std::string kLoginView = "//*[@data-view='login']";
const std::string kMainView = "//*[@data-view='main']";

TEST_P(JourneyTest, TheWholeRoadOfAUser) {
    PageDriver& page = driver_;
    open_the_program();
    ASSERT_FALSE(HasFatalFailure());

    // First start: the login view.
    ASSERT_TRUE(page.find(kLoginView, 60s)) << read_file(driver_log_);
    // The page's console reaches the log that the journey checks for errors.
    page.request("POST", "/session/" + page.session() + "/execute/sync",
                 {{"script", "console.info('journey-console-probe'); return 0;"}, {"args", json::array()}});
    ASSERT_TRUE(eventually([&] { return read_file(driver_log_).find("journey-console-probe") != std::string::npos; }, 30s))
        << "the page's console is not in the log:\n" << read_file(driver_log_);
    ASSERT_TRUE(page.find(D::button("获取验证码")));
    shot("01-login");

    // Phone code login: send the code, the countdown runs, submit.
    ASSERT_TRUE(page.type("//input[@id='login-phone']", "13800138000"));
    ASSERT_TRUE(page.click("//button[contains(@class,'login-send')]"));
    EXPECT_TRUE(eventually([&] {
        return std::regex_match(page.text("//button[contains(@class,'login-send')]", 1s), std::regex("[0-9]+s"));
    }, 30s)) << page.text("//button[contains(@class,'login-send')]");
    ASSERT_TRUE(page.type("//input[@id='login-code']", "123456"));
    ASSERT_TRUE(page.click(D::button("登录 / 注册")));

    // The main view with the wallet, the name and the discounts from the service.
    ASSERT_TRUE(page.find(kMainView, 60s)) << read_file(driver_log_);
    EXPECT_TRUE(page.text_contains("//*[@data-testid='wallet-balance']", "¥88.00"));
    EXPECT_TRUE(page.text_contains("//*[@data-testid='discount-text']", "3.5折"));
    auto sms = requests_to("/auth/smsSignIn");
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0].json_body().value("phonenumber", sms[0].json_body().value("phone", "")), "13800138000") << sms[0].body;

    // A prompted update: put off for this version.
    ASSERT_TRUE(page.find(D::dialog("发现新版本"), 60s)) << "no update dialog";
    shot("02-update-offered");
    ASSERT_TRUE(page.click(D::button("稍后再说")));
    ASSERT_TRUE(page.gone(D::dialog("发现新版本")));
    EXPECT_TRUE(page.find(D::button("更新 v98.0.0")));
    ASSERT_TRUE(page.click(D::button("账户菜单")));
    EXPECT_TRUE(page.find("//*[@role='menu']//*[@aria-label='复制账号名：旅行者']")) << page.text("//*[@role='menu']");
    shot("03-main-account-menu");
    ASSERT_TRUE(page.click(D::button("账户菜单")));

    // Connect the Codex CLI and Claude Code: the success dialog each time.
    for (const auto& [agent, name] : {std::pair<std::string, std::string>{"codex-cli", "Codex 命令行"},
                                      {"claude-cli", "Claude Code 命令行"}}) {
        ASSERT_TRUE(page.click(D::row(agent) + D::button("一键接入"), 60s)) << agent;
        ASSERT_TRUE(page.find(D::dialog("接入成功"), 60s)) << agent << read_file(driver_log_);
        EXPECT_TRUE(page.text_contains(D::dialog("接入成功"), "RivuzEzeded 已成功接入 " + name + "，快去试试吧！"));
        if (agent == "codex-cli") shot("04-connected");
        ASSERT_TRUE(page.click(D::dialog("接入成功") + D::button("我知道了")));
        ASSERT_TRUE(page.gone(D::dialog("接入成功")));
    }

    // The files on disk are what the core writes, and the smoke tests went to the service.
    std::string config = read_file(home() / ".codex" / "config.toml");
    EXPECT_NE(config.find("https://api.veltorouter.com/v1"), std::string::npos) << config;
    EXPECT_NE(config.find("trust_level = \"trusted\""), std::string::npos) << config;
    EXPECT_NE(read_file(home() / ".codex" / "auth.json").find(kKey), std::string::npos) << read_file(home() / ".codex" / "auth.json");
    json claude = json::parse(read_file(home() / ".claude" / "settings.json"), nullptr, false);
    ASSERT_TRUE(claude.is_object()) << read_file(home() / ".claude" / "settings.json");
    EXPECT_EQ(claude["theme"], "dark");
    EXPECT_EQ(claude["env"]["MY_FLAG"], "1");
    EXPECT_EQ(claude["env"].value("ANTHROPIC_BASE_URL", ""), "https://api.veltorouter.com") << claude.dump();
    EXPECT_NE(claude.dump().find(kKey), std::string::npos) << claude.dump();
    auto responses = requests_to("/v1/responses"), messages = requests_to("/v1/messages");
    ASSERT_EQ(responses.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(responses[0].json_body()["model"], "gpt-5.5");
    EXPECT_EQ(messages[0].json_body()["model"], "claude-sonnet-4-6");
    EXPECT_NE(responses[0].header("authorization").find(kKey), std::string::npos);
    EXPECT_NE(messages[0].header("x-api-key") + messages[0].header("authorization"), "");

    // The connected agents stand first on the screen (the Codex app shares the CLI's files, so it is
    // connected too), the Codex CLI before Claude Code, which was connected after it.
    EXPECT_TRUE(eventually([&] { return first_rows(page, 3) == std::set<std::string>{"codex-desktop", "codex-cli", "claude-cli"}; }))
        << ::testing::PrintToString(page.rows_on_screen());
    std::vector<std::string> rows = page.rows_on_screen();
    EXPECT_LT(std::find(rows.begin(), rows.end(), "codex-cli"), std::find(rows.begin(), rows.end(), "claude-cli"))
        << ::testing::PrintToString(rows);

    // Diagnosis of Claude Code: the registry's conflicting variable in its result dialog.
    ASSERT_TRUE(page.click(D::row("claude-cli") + D::button("更多操作")));
    ASSERT_TRUE(page.click(D::row("claude-cli") + "//*[@role='menuitem' and normalize-space()='状态诊断']"));
    ASSERT_TRUE(page.find(D::dialog("状态诊断结果"), 60s)) << read_file(driver_log_);
    EXPECT_TRUE(page.text_contains(D::dialog("状态诊断结果"), "ANTHROPIC_BASE_URL = http...mple（用户环境变量）"));
    EXPECT_TRUE(page.text_contains(D::dialog("状态诊断结果"), "Claude Code 命令行 诊断发现 1 个问题。"));
    shot("05-diagnosis");
    ASSERT_TRUE(page.click("(" + D::dialog("状态诊断结果") + "//button[normalize-space()='关闭'])[last()]"));
    ASSERT_TRUE(page.gone(D::dialog("状态诊断结果")));

    // Disconnect the Codex CLI: the user's own files come back byte for byte.
    ASSERT_TRUE(page.click(D::row("codex-cli") + D::button("更多操作")));
    ASSERT_TRUE(page.click(D::row("codex-cli") + "//*[@role='menuitem' and normalize-space()='断开 RivuzEzeded']"));
    ASSERT_TRUE(page.find(D::dialog("已断开 RivuzEzeded"), 60s));
    EXPECT_TRUE(page.text_contains(D::dialog("已断开 RivuzEzeded"), "已恢复原配置。"));
    shot("06-disconnected");
    ASSERT_TRUE(page.click(D::dialog("已断开 RivuzEzeded") + D::button("我知道了")));
    EXPECT_EQ(read_file(home() / ".codex" / "config.toml"), kUserCodexConfig);
    EXPECT_FALSE(std::filesystem::exists(home() / ".codex" / "auth.json")) << read_file(home() / ".codex" / "auth.json");
    EXPECT_TRUE(page.find(D::row("codex-cli") + D::button("重新接入")));

    // Quit and open again: the session is restored, the put-off update stays put off, the
    // connected agent stands first.
    page.quit();
    open_the_program();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(page.find(kMainView, 60s)) << "the session was not restored";
    EXPECT_TRUE(page.find(D::button("更新 v98.0.0"), 60s));
    EXPECT_TRUE(eventually([&] { return first_rows(page, 1) == std::set<std::string>{"claude-cli"}; }))
        << ::testing::PrintToString(page.rows_on_screen());
    EXPECT_TRUE(page.text_contains("//*[@data-testid='wallet-balance']", "¥88.00"));
    EXPECT_TRUE(page.gone(D::dialog("发现新版本"), 5s));
    shot("07-reopened");

    // The service no longer knows the session: one forced logout to the login view.
    service_.on("GET", "/api/user/me", ScriptedReply::json(401, {{"message", "unauthorized"}}));
    service_.on("GET", "/v1/billing/me/balance", ScriptedReply::json(401, {{"message", "unauthorized"}}));
    ASSERT_TRUE(page.click(D::button("刷新余额")));
    ASSERT_TRUE(page.find(kLoginView, 60s)) << "no forced logout";
    // It ends the session once and says nothing: no banner, and the saved session is gone.
    EXPECT_TRUE(page.gone("//*[contains(@class,'banner ')]", 5s)) << page.text("//*[contains(@class,'banner ')]", 1s);
    shot("08-forced-logout");
    EXPECT_FALSE(std::filesystem::exists(home_.root() / "data" / kDataFolder / "login-session.json"));

    // Back in through the browser login (the stand-in browser returns to the loopback callback);
    // a newer release is offered now.
    service_.on("GET", "/api/user/me", ScriptedReply::json(200, {{"userId", "u-journey"}, {"username", "旅行者"}}));
    service_.on("GET", "/v1/billing/me/balance", ScriptedReply::json(200, {{"code", 0}, {"data", {{"balance", 88}, {"currency", "CNY"}}}}));
    const std::string next = read_file(VELTO_TEST_SHELL_NEXT);
    offer_release("99.0.0", next);
    ASSERT_TRUE(page.click(D::button("Google")));
    ASSERT_TRUE(page.find(kMainView, 60s)) << read_file(opened_) << read_file(driver_log_);
    EXPECT_NE(read_file(opened_).find("https://veltorouter.com/oauth/authorize?"), std::string::npos) << read_file(opened_);
    EXPECT_EQ(requests_to("/api/cli-auth/exchange").size(), 1u);

    // The update: installed over the program's file, then the restart into the new build.
    ASSERT_TRUE(page.click(D::button("立即更新"), 60s)) << "no update dialog for 99.0.0";
    ASSERT_TRUE(page.find(D::button("退出并完成更新"), 120s)) << "the install did not finish";
    shot("09-update-installed");
    EXPECT_TRUE(read_file(program_) == next) << "the program's file is not the new build";
    // The window goes away under the click, so the driver's answer to it is not looked at.
    ASSERT_TRUE(page.press(D::button("退出并完成更新")));
    page.quit();  // the driver lets its session go once the window has gone
    ASSERT_TRUE(eventually([&] { return program_starts(start_log_).size() == 3; }, 60s)) << read_file(start_log_);
    auto [version, pid] = program_starts(start_log_).back();
    EXPECT_EQ(version, "99.0.0");
    EXPECT_TRUE(x_.wait_for_window(pid)) << "the new build opened no window";
    stop(pid);

    // The new build, opened again under the driver: the browser login's session, the page's local
    // storage kept, no release offered any more, and the Codex app connects.
    open_the_program();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(page.find(kMainView, 60s)) << "the session was not restored in the new build";
    EXPECT_EQ(page.local_storage("rivuzezeded.update.dismissed.98.0.0"), "1");
    EXPECT_TRUE(page.gone(D::button("更新 v99.0.0"), 5s));
    EXPECT_TRUE(eventually([&] { return first_rows(page, 1) == std::set<std::string>{"claude-cli"}; }))
        << ::testing::PrintToString(page.rows_on_screen());
    ASSERT_TRUE(page.click(D::row("codex-desktop") + D::button("一键接入"), 60s));
    ASSERT_TRUE(page.find(D::dialog("接入成功"), 60s)) << read_file(driver_log_);
    EXPECT_TRUE(page.text_contains(D::dialog("接入成功"), "RivuzEzeded 已成功接入 Codex 客户端，快去试试吧！"));
    shot("10-new-build-codex-app");
    EXPECT_NE(read_file(home() / ".codex" / "auth.json").find(kBrowserKey), std::string::npos);
    EXPECT_EQ(console_errors(read_file(driver_log_)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ColourSchemes, JourneyTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velto::test
