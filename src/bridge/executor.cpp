#include "bridge/executor.hpp"

#include <algorithm>

namespace velto {

GrowingThreadPool::~GrowingThreadPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    lock.unlock();
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();  // no worker retires once stopping
    lock.lock();
    join_retired(lock);
}

void GrowingThreadPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    join_retired(lock);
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

void GrowingThreadPool::join_retired(std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ended = std::move(retired_);
    retired_.clear();
    if (ended.empty()) return;
    // They have left work() or are about to; joining needs no lock and must not hold it.
    lock.unlock();
    for (auto& thread : ended) thread.join();
    lock.lock();
}

bool GrowingThreadPool::retire_if_surplus() {
    if (stopping_ || !queue_.empty() || workers_.size() <= settings_.idle_floor) return false;
    const auto self = std::find_if(workers_.begin(), workers_.end(),
                                   [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    if (self == workers_.end()) return false;
    retired_.push_back(std::move(*self));
    workers_.erase(self);
    return true;
}

void GrowingThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        const bool woken = wake_.wait_for(lock, settings_.idle_limit, [this] { return !queue_.empty() || stopping_; });
        --waiting_;
        if (!woken) {
            if (retire_if_surplus()) return;
            continue;
        }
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
