// How `velmora serve` stops: SIGINT and SIGTERM are taken on a thread of
// their own, and the command then unwinds as after any other end of its
// work, its threads joined, rather than ending where it stands (the
// sanitizers report threads a process ends without joining, and a thread
// may still be reading the scene or rendering a frame).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>

namespace velmora_serve {

// Blocks SIGINT and SIGTERM on the thread that makes it, so on every thread
// made after it, and takes them on its own. The first signal sets Stopping()
// and wakes WaitForStop. If the object still lives `grace` after it, or a
// second signal comes, the process ends at once the way an interrupted
// render ends then (velmora_driver::EndInterrupted: "velmora: interrupted",
// exit 128 + the signal).
class StopSignals {
public:
    explicit StopSignals(std::chrono::milliseconds grace);
    ~StopSignals();  // stops watching; joins its thread
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Set by the first signal, for work under way to give up at its next step.
    const std::atomic<bool>& Stopping() const { return stopping_; }
    // The first signal; 0 before it.
    int Signal() const { return signal_.load(); }
    // Until the first signal or Wake.
    void WaitForStop();
    // From any thread: WaitForStop returns, now or when it is called.
    void Wake();

private:
    void Watch();

    std::chrono::milliseconds grace_;
    sigset_t set_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false, closing_ = false;
    std::thread watcher_;
};

}  // namespace velmora_serve
