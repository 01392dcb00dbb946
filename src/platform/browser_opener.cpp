/*
 * Turns an address into a platform's program and argument list, and wraps one such function with a
 * shared process runner in an opener that starts the result detached on each call.
 */
#include "platform/browser_opener.hpp"

#include <utility>

#include "base/error.hpp"

namespace velto::platform {

BrowserStart windows_browser_start(const std::string& url) {
    return {"rundll32.exe", {"url.dll,FileProtocolHandler", url}};
}

BrowserStart xdg_browser_start(const std::string& url) { return {"xdg-open", {url}}; }

namespace {

class ProcessBrowserOpener final : public BrowserOpener {
public:
    ProcessBrowserOpener(std::shared_ptr<ProcessRunner> runner, BrowserStart (*start)(const std::string&))
        : runner_(std::move(runner)), start_(start) {}

    // start_detached yields an error text only on failure, and that text is thrown after the fixed
    // prefix.
    void open_in_browser(const std::string& url) override {
        const BrowserStart start = start_(url);
        if (auto error = runner_->start_detached(start.program, start.arguments))
            throw Error("Could not open external URL: " + *error);
    }

private:
    std::shared_ptr<ProcessRunner> runner_;
    BrowserStart (*start_)(const std::string&);
};

}  // namespace

std::unique_ptr<BrowserOpener> make_process_browser_opener(std::shared_ptr<ProcessRunner> runner,
                                                           BrowserStart (*start)(const std::string& url)) {
    return std::make_unique<ProcessBrowserOpener>(std::move(runner), start);
}

}  // namespace velto::platform
