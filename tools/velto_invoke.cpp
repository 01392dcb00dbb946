// velto-invoke NAME [JSON-ARGS]: runs one command through the same invoke handler as the window, with
// a main loop of its own, and prints the answer (standard output, exit 0) or the rejection text
// (standard error, exit 1).
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "bridge/services.hpp"
#include "config/app_config.hpp"
#include "platform/application.hpp"
#include "platform/data_dir.hpp"
#include "shell/invoke_handler.hpp"

namespace {

// The tool's main thread: runs posted tasks until told to stop.
class MainLoop {
public:
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    void quit() {
        post([this] { running_ = false; });
    }
    void run() {
        while (running_) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = true;  // touched only on the loop's thread
};

class ToolApplication final : public velto::platform::Application {
public:
    ToolApplication(MainLoop& loop, std::filesystem::path data_dir) : loop_(loop), data_dir_(std::move(data_dir)) {}

    void request_restart() override { throw velto::Error("restart_app is not available outside the window"); }
    void post_to_main(std::function<void()> task) override { loop_.post(std::move(task)); }
    std::filesystem::path data_dir() const override { return data_dir_; }

private:
    MainLoop& loop_;
    std::filesystem::path data_dir_;
};

// Keeps the answer and wakes the loop; it may be called from a worker thread.
class ToolResponder final : public velto::Responder {
public:
    explicit ToolResponder(MainLoop& loop) : loop_(loop) {}
    void resolve(std::string compact_json) override { finish(true, std::move(compact_json)); }
    void reject(std::string text) override { finish(false, std::move(text)); }

    std::pair<bool, std::string> answer() const {
        std::lock_guard lock(mutex_);
        return {resolved_, *answer_};
    }

private:
    void finish(bool resolved, std::string text) {
        {
            std::lock_guard lock(mutex_);
            if (answer_) return;
            resolved_ = resolved;
            answer_ = std::move(text);
        }
        loop_.quit();
    }
    MainLoop& loop_;
    mutable std::mutex mutex_;
    bool resolved_ = false;
    std::optional<std::string> answer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: velto-invoke NAME [JSON-ARGS]\n";
        return 2;
    }
    const std::string name = argv[1];
    nlohmann::json args = nlohmann::json::object();
    if (argc == 3) {
        try {
            args = nlohmann::json::parse(argv[2]);
        } catch (const std::exception& e) {
            std::cerr << "JSON-ARGS is not valid JSON: " << e.what() << "\n";
            return 2;
        }
    }

    try {
        MainLoop loop;
        const auto identifier =
            velto::config::build_generated_context(velto::config::EmbeddedAssets(nullptr, 0, "")).identifier;
        ToolApplication app(loop, velto::platform::default_data_dir(identifier, velto::platform::process_env()));
        auto services = velto::make_default_services(app);
        auto responder = std::make_shared<ToolResponder>(loop);

        // The call is delivered from inside the loop, as the window delivers it: a synchronous
        // command runs on the loop's thread, an asynchronous one answers from a worker.
        bool handled = true;
        loop.post([&] {
            handled = velto::invoke_handler(velto::InvokeCall{name, std::move(args), false, responder}, *services);
            if (!handled) loop.quit();
        });
        loop.run();
        if (!handled) {
            std::cerr << "Command " << name << " not found\n";
            return 1;
        }
        services.reset();  // lets any task still running end before the output

        const auto [resolved, text] = responder->answer();
        if (resolved) {
            std::cout << text << "\n";
            return 0;
        }
        std::cerr << text << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
