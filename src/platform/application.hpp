#pragma once
// What the core needs of the running application: the window shell implements it for the real
// program, tools and tests implement it without a window.
#include <filesystem>
#include <functional>

namespace velto::platform {

class Application {
public:
    virtual ~Application() = default;

    // Marks the application for restart and asks the event loop to end with code 0x7FFFFFFF; when the
    // loop has ended the single-instance guard is released, the program's own executable is started
    // again with the same arguments and this process exits with code 0. Returns at once.
    virtual void request_restart() = 0;

    // Runs `task` on the main thread, inside the event loop. Safe to call from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;

    // The application's data folder (created on demand by whoever writes into it).
    virtual std::filesystem::path data_dir() const = 0;
};

}  // namespace velto::platform
