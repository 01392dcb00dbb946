// The real program driven through WebKitWebDriver in a private X session: the page it serves, the
// call bridge end to end, the navigation lock, restart and the web view's own data store.
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "window_harness.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

class WebDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed (webkit2gtk-driver)";
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);

        // A stand-in for the desktop's opener, so that addresses handed to the browser can be seen.
        std::filesystem::path bin = home_.root() / "bin";
        std::filesystem::create_directories(bin);
        opened_ = home_.root() / "opened.txt";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_.string() << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        env_ = x_.env();
        env_["PATH"] = bin.string() + ":" + env_["PATH"];

        port_ = free_port();
        driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)}, env_,
                        (home_.root() / "driver.log").string());
        ASSERT_GT(driver_, 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(60, 0);
        ASSERT_TRUE(eventually([&] { return client_->Get("/status") != nullptr; }, 10s)) << "WebKitWebDriver did not start";
    }

    void TearDown() override {
        if (!session_.empty()) end_session();
        stop(driver_);
        for (pid_t pid : children_running(shell_program())) stop(pid);
        reap_orphans();
    }

    json request(const std::string& method, const std::string& path, const json& body = json::object()) {
        httplib::Result result = method == "DELETE" ? client_->Delete(path.c_str())
                                                    : client_->Post(path.c_str(), body.dump(), "application/json");
        if (!result) return {{"error", "no answer from WebKitWebDriver"}};
        json reply = json::parse(result->body, nullptr, false);
        return reply.is_object() && reply.contains("value") ? reply["value"] : reply;
    }

    void start_session() {
        json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", shell_program().string()}, {"args", {"--automation"}}}}}}}}};
        json value = request("POST", "/session", caps);
        ASSERT_TRUE(value.contains("sessionId")) << value.dump() << read_file(home_.root() / "driver.log");
        session_ = value["sessionId"];
    }

    void end_session() {
        request("DELETE", "/session/" + session_);
        session_.clear();
    }

    json script(const std::string& body, bool async = false) {
        json value = request("POST", "/session/" + session_ + (async ? "/execute/async" : "/execute/sync"),
                             {{"script", body}, {"args", json::array()}});
        return value;
    }

    // Calls the injected bridge object as the page does and gives back its answer as an envelope text
    // (members in the core's order): the value, or the plain failure text.
    json invoke(const std::string& name, const json& args = json::object()) {
        return script("const done = arguments[arguments.length - 1];"
                      "window.__velto.invoke(" + json(name).dump() + ", " + args.dump() + ").then("
                      "v => done(JSON.stringify({ok: true, value: v})),"
                      "e => done(typeof e === 'string' ? JSON.stringify({error: e, ok: false}) : 'not a text: ' + e));",
                      true);
    }

    TestHome home_;
    XSession x_;
    Env env_;
    std::filesystem::path opened_;
    int port_ = 0;
    pid_t driver_ = -1;
    std::unique_ptr<httplib::Client> client_;
    std::string session_;
};

TEST_F(WebDriverTest, ServesThePageAndAnswersCallsThroughTheBridgeWithOneEnvelope) {
    start_session();
    EXPECT_EQ(script("return location.origin + location.pathname;"), "velto://localhost/index.html");
    EXPECT_EQ(script("return navigator.platform;"), "Win32");

    EXPECT_EQ(invoke("no_such_command"), R"({"error":"Command no_such_command not found","ok":false})");
    EXPECT_EQ(invoke("DETECT_CODEX", {{"x", 1}}), R"({"error":"Command DETECT_CODEX not found","ok":false})");
    EXPECT_EQ(json::parse(invoke("window.close").get<std::string>())["error"],
              "Command window.close is not allowed for this window");
    EXPECT_EQ(script("const done = arguments[arguments.length - 1];"
                     "window.__velto.invoke(undefined, {}).then(() => done('resolved'), e => done(typeof e));",
                     true),
              "string");

    // Asynchronous commands answer from the runtime's threads: every one of many overlapping calls
    // gets its own answer on the page.
    std::string missing = "invalid args `agentId` for command `detect_agent`: command detect_agent missing required key agentId";
    EXPECT_EQ(json::parse(invoke("detect_agent").get<std::string>())["error"], missing);
    json many = script("const done = arguments[arguments.length - 1];"
                       "Promise.all(Array.from({length: 40}, () => window.__velto.invoke('detect_agent', {})"
                       ".then(() => 'resolved', e => e))).then(done);",
                       true);
    ASSERT_TRUE(many.is_array()) << many.dump();
    EXPECT_EQ(many.size(), 40u);
    for (const json& error : many) EXPECT_EQ(error, missing);

    // What the page can send that no record reads: bytes, a string that is not Unicode text, a
    // message nested beyond any record. Each gets a text that names it, and the window lives on.
    const auto failure_of = [&](const std::string& call) {
        return script("const done = arguments[arguments.length - 1];" + call + ".then(() => done('resolved'), e => done(e));",
                      true);
    };
    EXPECT_EQ(failure_of("window.__velto.invoke('detect_agent', new Uint8Array([1, 2, 3]))"),
              "invalid args `agentId` for command `detect_agent`: command detect_agent expected a value for key agentId "
              "but the IPC call used a bytes payload");
    EXPECT_EQ(failure_of("window.__velto.invoke('detect_agent', {agentId: '\\ud800'})"),
              "invalid args `agentId` for command `detect_agent`: invalid value: a string with a lone surrogate, "
              "expected valid Unicode text");
    EXPECT_EQ(failure_of("window.__velto.invoke('detect_agent', {agentId: JSON.parse('['.repeat(5000) + ']'.repeat(5000))})"),
              "Invalid call: the message is nested deeper than 128 levels");
    EXPECT_EQ(invoke("no_such_command"), R"({"error":"Command no_such_command not found","ok":false})");

    // A path that is not in the table is not served.
    EXPECT_EQ(script("const done = arguments[arguments.length - 1];"
                     "fetch('/assets/index.js.map').then(r => done(r.status), e => done(String(e)));",
                     true),
              404);

    config::AppConfig config = config::build_generated_context(config::embedded_assets());
    if (config.assets.paths().empty())
        GTEST_SKIP() << "the asset table is still the empty placeholder: the page itself is not checked";
    EXPECT_EQ(script("return document.getElementById('root') !== null;"), true);
    json headers = script("const done = arguments[arguments.length - 1];"
                          "fetch('/index.html').then(r => done([r.status, r.headers.get('content-type'),"
                          " r.headers.get('content-security-policy')]), e => done(String(e)));",
                          true);
    EXPECT_EQ(headers, json::array({200, "text/html; charset=utf-8", config.content_security_policy()}));
}

TEST_F(WebDriverTest, OnlyTheTopLevelPageReachesTheBridge) {
    start_session();
    // The handler itself is out of the page's reach; the page has only the injected object.
    EXPECT_EQ(script("return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velto);"),
              false);
    EXPECT_EQ(script("return typeof window.__velto.invoke;"), "function");

    // A sandboxed frame that the page itself creates has neither the object nor the handler, and
    // cannot borrow the page's.
    script("const f = document.createElement('iframe'); f.setAttribute('sandbox', 'allow-scripts');"
           "f.src = 'about:blank'; document.body.appendChild(f); return 0;");
    json switched = request("POST", "/session/" + session_ + "/frame", {{"id", 0}});
    ASSERT_TRUE(switched.is_null()) << switched.dump();
    json seen = script(
        "const r = {};"
        "r.object = typeof window.__velto;"
        "r.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velto);"
        "try { r.parent = typeof parent.__velto.invoke; } catch (e) { r.parent = 'refused'; }"
        "try { parent.document.dispatchEvent(new CustomEvent('velto-bridge-call', {detail: '{}'})); r.relay = 'reached'; }"
        "catch (e) { r.relay = 'refused'; }"
        "return r;");
    EXPECT_EQ(seen, json({{"object", "undefined"}, {"handler", false}, {"parent", "refused"}, {"relay", "refused"}}));
    request("POST", "/session/" + session_ + "/frame/parent");
    EXPECT_EQ(invoke("no_such_command"), R"({"error":"Command no_such_command not found","ok":false})");
}

TEST_F(WebDriverTest, WebAddressesGoToTheSystemBrowserAndTheWindowStaysOnThePage) {
    start_session();
    script("location.href = 'https://example.test/pricing?a=1&b=2'; return 0;");
    // A link that opens a new window, clicked as a user would (scripts may not open windows unasked).
    script("const a = document.createElement('a'); a.id = 'out'; a.href = 'https://example.test/new-window';"
           "a.target = '_blank'; a.textContent = 'out'; a.style = 'position:fixed;top:10px;left:10px;font-size:40px';"
           "document.body.appendChild(a); return 0;");
    json element = request("POST", "/session/" + session_ + "/element", {{"using", "css selector"}, {"value", "#out"}});
    ASSERT_TRUE(element.is_object() && !element.empty()) << element.dump();
    request("POST", "/session/" + session_ + "/element/" + element.begin().value().get<std::string>() + "/click");
    script("location.href = 'file:///etc/hostname'; return 0;");
    ASSERT_TRUE(eventually([&] { return read_file(opened_).find("new-window") != std::string::npos; }))
        << read_file(opened_) << read_file(home_.root() / "driver.log");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(opened_), "https://example.test/pricing?a=1&b=2\nhttps://example.test/new-window\n");
    EXPECT_EQ(script("return location.href;"), "velto://localhost/index.html");
}

TEST_F(WebDriverTest, RestartStartsANewProcessWithTheSameArgumentsThatIsTheRunningInstance) {
    start_session();
    std::vector<pid_t> before = children_running(shell_program());
    script("window.__velto.invoke('restart_app', {}); return 0;");

    pid_t restarted = -1;
    ASSERT_TRUE(eventually([&] {
        auto now = children_running(shell_program());
        if (now.empty()) return false;
        restarted = now.front();
        return true;
    }, 20s)) << "no restarted program became a child of the test";
    EXPECT_TRUE(before.empty()) << "the program started by the driver is not the test's own child";
    EXPECT_EQ(cmdline_of(restarted), (std::vector<std::string>{shell_program().string(), "--automation"}));
    ASSERT_TRUE(x_.wait_for_window(restarted));
    // One window (the window tool can miss a read on a loaded machine: asked again until it agrees).
    EXPECT_TRUE(eventually([&] { return x_.windows_of(restarted).size() == 1u; }, 30s));

    // The new process holds the guard: a further start hands over to it and ends with 0.
    pid_t third = spawn({shell_program().string()}, x_.env(), (home_.root() / "third.log").string());
    EXPECT_EQ(wait_exit(third, 20s), 0) << read_file(home_.root() / "third.log");
    EXPECT_EQ(waitpid(restarted, nullptr, WNOHANG), 0);
    session_.clear();  // the driver's browser is gone
    stop(restarted);
}

TEST_F(WebDriverTest, TheWebViewsLocalStorageLivesInTheDataFolderAndSurvivesARestart) {
    start_session();
    EXPECT_EQ(script("localStorage.setItem('velto.test', 'kept'); return localStorage.getItem('velto.test');"), "kept");
    end_session();
    ASSERT_TRUE(eventually([&] { return children_running(shell_program()).empty(); }, 10s));
    std::this_thread::sleep_for(500ms);
    reap_orphans();

    start_session();
    EXPECT_EQ(script("return localStorage.getItem('velto.test');"), "kept");
    EXPECT_TRUE(std::filesystem::exists(home_.root() / "data" / "diz.ereveriv.uzaruvudiro" / "webview"));
}

}  // namespace
}  // namespace velto::test
