// oneTBB starts its worker threads the first time work is handed to it and
// keeps them until the process ends. A process that returns from main with
// them still running, or still being started, ends them unjoined: the
// sanitizers report that (LeakSanitizer the record of a thread being
// started, ThreadSanitizer a thread leak), and a worker being started may
// still touch what the exit is taking down.
#pragma once

#include <memory>

namespace velmora_driver {

// Held for a program's whole run (from the start of main), it joins oneTBB's
// workers when it goes, whichever way main returns.
class WorkerThreads {
public:
    WorkerThreads();
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Waits for oneTBB's workers to end, once no task arena or other thread
    // uses them any more. False, with the workers left running, when
    // something still does. Only the first call waits; later ones return
    // what it gave. Once joined, work handed to oneTBB afterwards
    // starts new workers, which nothing joins.
    bool Join();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace velmora_driver
