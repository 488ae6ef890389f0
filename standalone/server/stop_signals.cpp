/*
 * Takes the stop signals with sigwait on a dedicated thread, not in a handler, so the code that
 * reacts to them may lock mutexes and notify waiters. The first signal is published and wakes the
 * waiting command; the watcher then waits out the grace for a second one. The destructor ends the
 * watcher with a SIGTERM of its own, which closing_, set beforehand, tells from a real one.
 */
#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "driver/atomic_output.h"

namespace velmora_serve {

namespace {

// The next of `set`'s signals, or 0 once `deadline` (if any) has passed.
int NextSignal(const sigset_t& set, const std::chrono::steady_clock::time_point* deadline) {
    for (;;) {
        int sig = 0;
        if (!deadline) {
            if (sigwait(&set, &sig) == 0) return sig;
            continue;
        }
        const auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // The remaining time is split for timespec: 2,500,000,000 ns left gives 2 s and
        // 500,000,000 ns.
        const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
        sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0) return sig;
        // EAGAIN means the time ran out; after another error the loop works out the time left
        // afresh, so interruptions don't extend the deadline.
        if (errno == EAGAIN) return 0;
    }
}

}  // namespace

StopSignals::StopSignals(std::chrono::milliseconds grace) : grace_(grace) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    // The watcher waits for a signal or has returned; either way this ends it.
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
}

void StopSignals::WaitForStop() {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [this] { return wake_; });
}

void StopSignals::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    woken_.notify_all();
}

void StopSignals::Watch() {
    const int first = NextSignal(set_, nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
        signal_ = first;
        stopping_ = true;
        wake_ = true;
        woken_.notify_all();
    }
    const auto deadline = std::chrono::steady_clock::now() + grace_;
    const int second = NextSignal(set_, &deadline);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
    }
    // second is 0 when the grace ran out, and the first signal is passed on then.
    velmora_driver::EndInterrupted(second ? second : first);
}

}  // namespace velmora_serve
