#pragma once
// Runs the asynchronous commands. A body may block for minutes (a browser login, an npm install),
// so a pool of fixed size could be filled by waiting bodies and starve later calls: this pool starts
// another worker whenever no idle one is free to take a task. Workers above a small floor end after
// a while without work, so that a burst of calls does not keep its threads for good.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <chrono>
#include <functional>
#include <list>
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

struct PoolSettings {
    std::size_t idle_floor = 2;                    // workers kept however long they wait
    std::chrono::milliseconds idle_limit{30000};   // how long a worker above the floor waits for work
};

class GrowingThreadPool final : public Executor {
public:
    explicit GrowingThreadPool(PoolSettings settings = {}) : settings_(settings) {}
    ~GrowingThreadPool() override;  // lets queued and running tasks finish, then joins
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

    void spawn(std::function<void()> task) override;
    void wait_idle() override;
    std::size_t worker_count() const;  // workers alive, busy or waiting

private:
    void work();
    // Whether the calling worker, idle for the whole limit, should end. Called with the lock held.
    bool retire_if_surplus();
    void join_retired(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    PoolSettings settings_;
    std::deque<std::function<void()>> queue_;
    std::list<std::thread> workers_;
    std::vector<std::thread> retired_;  // ended workers, joined by the next spawn or the destructor
    std::size_t waiting_ = 0;  // workers blocked waiting for a task
    std::size_t running_ = 0;  // tasks being run
    bool stopping_ = false;
};

std::shared_ptr<Executor> make_default_executor();

}  // namespace velto
