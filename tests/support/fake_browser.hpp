#pragma once
// An in-process browser opener for tests: records every address it is asked to open and, when given
// a visit, "follows" the address on a thread of its own (as a browser would, after the opener has
// returned). join() waits for the visits.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "platform/browser_opener.hpp"

namespace velto::test {

class FakeBrowser final : public platform::BrowserOpener {
public:
    using Visit = std::function<void(const std::string& url)>;
    explicit FakeBrowser(Visit visit = {}) : visit_(std::move(visit)) {}
    ~FakeBrowser() override { join(); }

    void open_in_browser(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        if (fail_) throw Error("Could not open external URL: " + *fail_);
        if (visit_) visits_.emplace_back(visit_, url);
    }
    void fail_with(std::string error) { fail_ = std::move(error); }

    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    void join() {
        std::vector<std::thread> visits;
        {
            std::lock_guard lock(mutex_);
            visits.swap(visits_);
        }
        for (auto& visit : visits) visit.join();
    }

private:
    Visit visit_;
    std::optional<std::string> fail_;
    std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::thread> visits_;
};

}  // namespace velto::test
