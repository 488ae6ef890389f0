#include "driver/interrupt_watch.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "driver/atomic_output.h"

namespace velmora_driver {

namespace {

constexpr char kQuit = 'q';  // from the destructor; the handler writes another byte

// The next byte of `fd`, or 0 once nothing is left to read; within
// `timeout_ms` (-1: no limit), else -1.
int NextByte(int fd, int timeout_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return -1;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got == 1 ? static_cast<unsigned char>(c) : 0;
    }
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(int sig)> on_interrupt,
                               std::chrono::milliseconds grace)
    : on_interrupt_(std::move(on_interrupt)), grace_(grace) {
    int ends[2];
    // The handler's write must never block: one byte ever reaches the pipe.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "interrupt watch");
    read_end_ = ends[0];
    write_end_ = ends[1];
    // The handler runs on some other thread, never on the watch's.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
        thread_ = std::thread([this] { Watch(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        close(read_end_);
        close(write_end_);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    SetInterruptWatch(write_end_);
}

InterruptWatch::~InterruptWatch() {
    SetInterruptWatch(-1);
    const ssize_t ignored = write(write_end_, &kQuit, 1);
    (void)ignored;
    thread_.join();
    close(read_end_);
    close(write_end_);
}

void InterruptWatch::Watch() {
    const int first = NextByte(read_end_, -1);
    if (first == kQuit || first <= 0) return;
    const int sig = InterruptSignal();
    try {
        on_interrupt_(sig);
    } catch (...) {
        EndInterrupted(sig);
    }
    if (NextByte(read_end_, int(grace_.count())) == kQuit) return;
    EndInterrupted(sig);
}

}  // namespace velmora_driver
