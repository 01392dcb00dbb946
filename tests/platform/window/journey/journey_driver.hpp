#pragma once
// A person's hands and eyes on the real window, through the W3C WebDriver protocol spoken plainly to
// WebKitWebDriver: find what is shown, click, type, read texts, take screenshots. Nothing here calls
// into the page's own code; every wait is for a condition, with a generous limit.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "../window_harness.hpp"

namespace velto::test {

class PageDriver {
public:
    using json = nlohmann::json;

    // Speaks to the WebKitWebDriver listening on `port`; the journey moves the same driver object to a
    // new WebKitWebDriver when it starts one, so that references to it stay good.
    void connect(int port) {
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
        client_->set_read_timeout(120, 0);
        session_.clear();
    }

    bool ready() { return client_->Get("/status") != nullptr; }

    // Starts the program as the driver's browser; the session id, or the driver's answer as an error.
    std::optional<std::string> start(const std::filesystem::path& program, std::string& error) {
        json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", {"--automation"}}}}}}}}};
        json value = request("POST", "/session", caps);
        if (!value.contains("sessionId")) {
            error = value.dump();
            return std::nullopt;
        }
        session_ = value["sessionId"];
        return session_;
    }
    // The window closes with the session, as when the user quits.
    void quit() {
        if (!session_.empty()) request("DELETE", "/session/" + session_);
        session_.clear();
    }
    const std::string& session() const { return session_; }

    json request(const std::string& method, const std::string& path, const json& body = json::object()) {
        httplib::Result result = method == "DELETE" ? client_->Delete(path.c_str())
                                 : method == "GET"  ? client_->Get(path.c_str())
                                                    : client_->Post(path.c_str(), body.dump(), "application/json");
        if (!result) return {{"error", "no answer from WebKitWebDriver"}};
        json reply = json::parse(result->body, nullptr, false);
        return reply.is_object() && reply.contains("value") ? reply["value"] : reply;
    }

    // The first shown element matching `xpath`, once there is one.
    std::optional<std::string> find(const std::string& xpath, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::optional<std::string> id;
        eventually([&] {
            json found = request("POST", at("/elements"), {{"using", "xpath"}, {"value", xpath}});
            if (!found.is_array()) return false;
            for (const json& element : found) {
                std::string candidate = element.begin().value().get<std::string>();
                if (request("GET", at("/element/" + candidate + "/displayed")) == true) {
                    id = candidate;
                    return true;
                }
            }
            return false;
        }, limit);
        return id;
    }

    // Whether nothing shown matches `xpath` any more (or never did), within the limit.
    bool gone(const std::string& xpath, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return eventually([&] {
            json found = request("POST", at("/elements"), {{"using", "xpath"}, {"value", xpath}});
            if (!found.is_array()) return false;
            for (const json& element : found)
                if (request("GET", at("/element/" + element.begin().value().get<std::string>() + "/displayed")) == true)
                    return false;
            return true;
        }, limit);
    }

    // Clicks the element once it is shown and enabled; false when it never was.
    bool click(const std::string& xpath, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return eventually([&] {
            std::optional<std::string> id = find(xpath, std::chrono::milliseconds(500));
            if (!id || request("GET", at("/element/" + *id + "/enabled")) != true) return false;
            json reply = request("POST", at("/element/" + *id + "/click"));
            return reply.is_null();
        }, limit);
    }

    // Clicks the element once it is shown, whatever the driver answers (the window may close under it).
    bool press(const std::string& xpath) {
        std::optional<std::string> id = find(xpath);
        if (!id) return false;
        request("POST", at("/element/" + *id + "/click"));
        return true;
    }

    bool type(const std::string& xpath, const std::string& text) {
        std::optional<std::string> id = find(xpath);
        if (!id) return false;
        return request("POST", at("/element/" + *id + "/value"), {{"text", text}}).is_null();
    }

    std::string text(const std::string& xpath, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::optional<std::string> id = find(xpath, limit);
        if (!id) return "(not shown: " + xpath + ")";
        json value = request("GET", at("/element/" + *id + "/text"));
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    // Waits until the element's text contains `part`.
    bool text_contains(const std::string& xpath, const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return eventually([&] { return text(xpath, std::chrono::milliseconds(500)).find(part) != std::string::npos; }, limit);
    }

    // Reads what the page keeps in its local storage (as a person could in the web inspector).
    json local_storage(const std::string& key) {
        return request("POST", at("/execute/sync"),
                       {{"script", "return window.localStorage.getItem(arguments[0]);"}, {"args", {key}}});
    }

    // Saves the window as PNG after the page's fonts are ready and two frames are drawn.
    bool screenshot(const std::filesystem::path& file) {
        request("POST", at("/execute/async"),
                {{"script", "const done = arguments[arguments.length - 1];"
                            "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(0))));"},
                 {"args", json::array()}});
        json value = request("GET", at("/screenshot"));
        if (!value.is_string()) return false;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << decode_base64(value.get<std::string>());
        return true;
    }

    // The agent rows from top to bottom as they stand on the screen.
    std::vector<std::string> rows_on_screen() {
        std::vector<std::pair<double, std::string>> rows;
        json found = request("POST", at("/elements"), {{"using", "css selector"}, {"value", "[data-agent]"}});
        if (!found.is_array()) return {};
        for (const json& element : found) {
            std::string id = element.begin().value().get<std::string>();
            json rect = request("GET", at("/element/" + id + "/rect"));
            json agent = request("GET", at("/element/" + id + "/attribute/data-agent"));
            if (rect.is_object() && agent.is_string()) rows.emplace_back(rect.value("y", 0.0), agent.get<std::string>());
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& [y, agent] : rows) out.push_back(agent);
        return out;
    }

    static std::string button(const std::string& label) {
        return "//button[normalize-space()='" + label + "' or @aria-label='" + label + "']";
    }
    static std::string dialog(const std::string& title) {
        return "//*[@role='dialog' and (@aria-label='" + title + "' or .//*[normalize-space()='" + title + "'])]";
    }
    static std::string row(const std::string& agent) { return "//*[@data-agent='" + agent + "']"; }

private:
    std::string at(const std::string& path) const { return "/session/" + session_ + path; }

    static std::string decode_base64(const std::string& text) {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned value = 0;
        int bits = 0;
        for (char c : text) {
            auto pos = alphabet.find(c);
            if (pos == std::string::npos) continue;
            value = (value << 6) | static_cast<unsigned>(pos);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((value >> bits) & 0xFF);
            }
        }
        return out;
    }

    std::unique_ptr<httplib::Client> client_;
    std::string session_;
};

}  // namespace velto::test
