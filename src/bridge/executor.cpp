#include "bridge/executor.hpp"

namespace velto {

GrowingThreadPool::~GrowingThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void GrowingThreadPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task needs a worker of its own that is not busy.
    if (queue_.size() > waiting_) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (...) {
            queue_.pop_back();  // not started: the caller answers the call itself
            throw;
        }
    } else {
        lock.unlock();
        wake_.notify_one();
    }
}

void GrowingThreadPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

std::size_t GrowingThreadPool::worker_count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void GrowingThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        --waiting_;
        if (queue_.empty()) return;  // stopping, and nothing left to run
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task answers its own call; nothing may escape into the worker.
        }
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

std::shared_ptr<Executor> make_default_executor() { return std::make_shared<GrowingThreadPool>(); }

}  // namespace velto
