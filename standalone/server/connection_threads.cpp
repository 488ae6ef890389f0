#include "connection_threads.h"

namespace velmora_serve {

void ConnectionThreads::enqueue(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(fn));
    // Idle threads not yet woken are counted against the tasks waiting, so
    // that no task waits behind another one that a woken thread took.
    if (tasks_.size() > idle_ && threads_.size() < max_threads_)
        threads_.emplace_back([this] { Work(); });
    else
        ready_.notify_one();
}

void ConnectionThreads::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ConnectionThreads::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace velmora_serve
