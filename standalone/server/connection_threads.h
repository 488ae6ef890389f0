// The threads that serve connections, one per connection being served, up
// to a bound. The library's own pool has a fixed number of threads and
// queues every further connection behind them: a few clients that never
// finish their requests kept everyone else waiting, and the connection
// guard could not see the queued connections to give up the idle ones.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora_serve {

class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t max_threads) : max_threads_(max_threads) {}
    ~ConnectionThreads() override { shutdown(); }

    // Called by the library's listening thread only.
    void enqueue(std::function<void()> fn) override;
    // Waits for the tasks given so far; no enqueue after it.
    void shutdown() override;

private:
    void Work();

    const size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace velmora_serve
