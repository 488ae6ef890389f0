/*
 * Keeps a one-line progress bar on stderr, rewritten in place. Public calls update the counters
 * under one mutex and redraw; the Locked helpers expect that mutex to be held. An atomic flag
 * mirrors whether the bar is drawn, so that the interrupt hook can wipe the line without the lock.
 * Finish turns drawing off for good.
 */
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <unistd.h>

#include "driver/atomic_output.h"
#include "driver/console.h"

namespace velmora_cli {

using namespace velmora_driver;

namespace {

// The bar currently on screen, for the interrupt handler to end its line.
std::atomic<bool> g_bar_on_screen{false};

// Takes no lock and avoids stdio, since the interrupted thread may hold either lock. The size less
// one leaves out the terminating null: four bytes are written.
void EndBarLine() {
    if (g_bar_on_screen.load()) {
        static const char kEnd[] = "\r\033[K";
        ssize_t ignored = write(ErrFd(), kEnd, sizeof kEnd - 1);
        (void)ignored;
    }
}

}  // namespace

bool Progress::StderrIsTerminal() { return isatty(ErrFd()) == 1; }

Progress::Progress(bool enabled, long total_frames) : enabled_(enabled), total_(total_frames) {
    if (enabled_) SetInterruptHook(EndBarLine);
}

// Also wipes the bar when an exception ends the run; after an explicit Finish it finds nothing
// drawn.
Progress::~Progress() { Finish(); }

void Progress::FrameDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    // A frame that finished no iterations leaves this 0, so the next one sets it.
    if (iterations_per_frame_ == 0) iterations_per_frame_ = iterations_done_;
    iterations_done_ = 0;
    fraction_ = 0.0;
    DrawLocked();
}

void Progress::Rendering(long frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
    DrawLocked();
}

void Progress::Iteration(long done, long total) {
    if (!enabled_ || total <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const double current = std::clamp(double(done) / double(total), 0.0, 1.0);
    // A finished iteration moves into the count and drops its partial share, or it would count
    // twice: after two, 50 of 100 gives n = 2.5, and 100 of 100 gives 3.
    if (done >= total) ++iterations_done_;
    const double n = double(iterations_done_) + (done >= total ? 0.0 : current);
    // Until one frame has shown how many iterations it takes, approach the
    // end without reaching it.
    const double estimate = iterations_per_frame_ > 0 ? n / double(iterations_per_frame_)
                                                      : n / (n + 8.0);
    // With 4 iterations per frame, n = 2.5 gives 0.625; while still learning, 2.5 / 10.5 is about
    // 0.24. The cap leaves completion to FrameDone.
    fraction_ = std::max(fraction_, std::min(estimate, 0.99));
    DrawLocked();
}

void Progress::Message(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
    std::fprintf(Err(), "%s\n", line.c_str());
    std::fflush(Err());
    DrawLocked();
}

void Progress::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
    enabled_ = false;
}

void Progress::DrawLocked() {
    if (!enabled_) return;
    constexpr int kWidth = 30;
    // With 1 of 4 frames done and half of the next, this is 0.375: 11 of 30 marks, 37% and "2/4".
    const double overall = total_ > 0 ? std::min(1.0, (double(done_) + fraction_) / double(total_))
                                      : 1.0;
    const int filled = int(overall * kWidth + 0.5);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '-');
    char text[160];
    // Once the last frame is done, done_ + 1 would pass the total.
    const long count = std::min(done_ + 1, total_);
    if (frame_ >= 0)
        std::snprintf(text, sizeof text, "[%s] %3d%%  frame %ld (%ld/%ld)", bar.c_str(),
                      int(overall * 100.0), frame_, count, total_);
    else
        std::snprintf(text, sizeof text, "[%s] %3d%%  frame %ld/%ld", bar.c_str(),
                      int(overall * 100.0), count, total_);
    if (last_ == text && drawn_) return;
    last_ = text;
    std::fprintf(Err(), "\r\033[K%s", text);
    std::fflush(Err());
    drawn_ = true;
    g_bar_on_screen.store(true);
}

void Progress::ClearLocked() {
    if (!drawn_) return;
    std::fprintf(Err(), "\r\033[K");
    std::fflush(Err());
    drawn_ = false;
    last_.clear();
    g_bar_on_screen.store(false);
}

}  // namespace velmora_cli
