#include "driver/worker_threads.h"

#include <new>

#include <tbb/global_control.h>

namespace velmora_driver {

struct WorkerThreads::Handle {
    tbb::task_scheduler_handle scheduler{tbb::attach{}};
    bool joined = false;
};

WorkerThreads::WorkerThreads() : handle_(std::make_unique<Handle>()) {}

WorkerThreads::~WorkerThreads() { Join(); }

bool WorkerThreads::Join() {
    // The handle is spent by the first attempt, whatever it gave.
    if (handle_->scheduler) handle_->joined = tbb::finalize(handle_->scheduler, std::nothrow);
    return handle_->joined;
}

}  // namespace velmora_driver
