#pragma once
// Runs the asynchronous commands. A body may block for minutes (a browser login, an npm install),
// so a pool of fixed size could be filled by waiting bodies and starve later calls: this pool starts
// another worker whenever no idle one is free to take a task.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velto {

class Executor {
public:
    virtual ~Executor() = default;
    // Starts `task` soon on another thread. Never cancels it.
    virtual void spawn(std::function<void()> task) = 0;
    // Blocks until every task spawned so far has ended.
    virtual void wait_idle() = 0;
};

class GrowingThreadPool final : public Executor {
public:
    GrowingThreadPool() = default;
    ~GrowingThreadPool() override;  // lets queued and running tasks finish, then joins
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

    void spawn(std::function<void()> task) override;
    void wait_idle() override;
    std::size_t worker_count() const;

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t waiting_ = 0;  // workers blocked waiting for a task
    std::size_t running_ = 0;  // tasks being run
    bool stopping_ = false;
};

std::shared_ptr<Executor> make_default_executor();

}  // namespace velto
