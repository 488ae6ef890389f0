// What the command's threads come to when it ends: oneTBB's workers are
// joined once nothing uses them, and an interrupt stops the work through a
// watch rather than ending the process where it stands, unless the work does
// not stop in time or a second signal comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <tbb/task_arena.h>
#include <unistd.h>

#include "driver/atomic_output.h"
#include "driver/interrupt_watch.h"
#include "driver/parallel_range.h"
#include "driver/worker_threads.h"

namespace velmora_driver {
namespace {

using namespace std::chrono_literals;

size_t ThreadsOfThisProcess() {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task");
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

// Work on every core (through the driver's loops, which state oneTBB's
// order for ThreadSanitizer): here, in an arena as the host's, and from
// another thread.
void WorkOnEveryCore() {
    std::atomic<long> sum{0};
    const auto work = [&] {
        ParallelRange(0, 1 << 16, 1, [&](size_t b, size_t e) { sum += long(e - b); });
    };
    work();
    tbb::task_arena arena(4);
    arena.execute(work);
    std::thread other(work);
    other.join();
    EXPECT_EQ(sum.load(), 3L << 16);
}

// Each case in a process of its own: oneTBB's scheduler, once joined, and
// the interrupt handlers are the whole process's. The process is a new one,
// not a fork of this one, whose threads (a sanitizer's) it would lack.
class ThreadsAtExitTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadsAtExitTest, JoiningLeavesTheProcessTheThreadsItHadBefore) {
    EXPECT_EXIT(
        {
            const size_t before = ThreadsOfThisProcess();
            WorkerThreads workers;
            WorkOnEveryCore();
            const bool joined = workers.Join();
            const size_t after = ThreadsOfThisProcess();
            std::fprintf(stderr, "joined %d, threads %zu before, %zu after\n", joined, before, after);
            std::_Exit(joined && after == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "joined 1");
}

TEST_F(ThreadsAtExitTest, AnArenaStillAliveKeepsTheWorkersAndJoiningSaysSo) {
    EXPECT_EXIT(
        {
            WorkerThreads workers;
            tbb::task_arena arena(2);
            arena.execute([] { ParallelRange(0, 1 << 12, 1, [](size_t, size_t) {}); });
            const bool joined = workers.Join();
            std::_Exit(!joined && !workers.Join() ? 0 : 1);  // and says so again
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadsAtExitTest, AnInterruptRunsTheWatchAndTheProcessGoesOnToItsEnd) {
    EXPECT_EXIT(
        {
            InstallInterruptHandlers();
            std::atomic<int> seen{0};
            {
                const InterruptWatch watch([&](int sig) { seen = sig; }, 60s);
                kill(getpid(), SIGTERM);
                for (int i = 0; i < 20000 && seen.load() == 0; ++i) std::this_thread::sleep_for(1ms);
            }
            std::fprintf(stderr, "watch saw %d\n", seen.load());
            std::_Exit(seen.load() == SIGTERM && InterruptSignal() == SIGTERM ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "watch saw 15");
}

TEST_F(ThreadsAtExitTest, WorkThatDoesNotStopInTimeOrASecondSignalEndsTheProcessAtOnce) {
    struct Case {
        const char* name;
        std::chrono::milliseconds grace;
        int second_signal;  // 0: none
        int code;
    } cases[] = {{"grace over", 200ms, 0, 128 + SIGINT},
                 {"second signal", 60s, SIGHUP, 128 + SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                InstallInterruptHandlers();
                const InterruptWatch watch([](int) {}, c.grace);
                kill(getpid(), SIGINT);
                std::this_thread::sleep_for(100ms);
                if (c.second_signal) kill(getpid(), c.second_signal);
                std::this_thread::sleep_for(20s);
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(c.code), "^velmora: interrupted\n$");
    }
}

}  // namespace
}  // namespace velmora_driver
