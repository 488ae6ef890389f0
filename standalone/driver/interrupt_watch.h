// An interrupted render stops as a failed one does, rather than ending where
// it stands: the threads it started are joined and its temporary files are
// removed by their owners before the command exits 128 + the signal (the
// sanitizers report threads a process ends without joining, and a farm's
// log wants the same last line either way).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmora_driver {

// While it lives (after InstallInterruptHandlers), the first interrupting
// signal runs `on_interrupt` with the signal on the watch's own thread; it
// must make the work stop soon. If the watch still lives `grace` after the
// signal, or a second signal comes, the process ends at once the old way
// (EndInterrupted).
class InterruptWatch {
public:
    static constexpr std::chrono::milliseconds kGrace{10000};

    explicit InterruptWatch(std::function<void(int sig)> on_interrupt,
                            std::chrono::milliseconds grace = kGrace);
    ~InterruptWatch();  // stops watching; joins its thread
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    void Watch();

    std::function<void(int)> on_interrupt_;
    std::chrono::milliseconds grace_;
    int read_end_ = -1;
    int write_end_ = -1;
    std::thread thread_;
};

}  // namespace velmora_driver
