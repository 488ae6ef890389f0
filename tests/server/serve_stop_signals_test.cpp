// How serve takes its stop signals: the first one asks the work to stop and
// the command goes on to its own end; work that has not ended in time, or a
// second signal, ends the process at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "stop_signals.h"

namespace velmora_serve {
namespace {

using namespace std::chrono_literals;

// Each case in a process of its own, a new one rather than a fork of this
// one: the signal mask and the signals sent are the whole process's.
class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopSignalsTest, TheFirstSignalAsksForTheStopAndTheProcessGoesOnToItsEnd) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                bool stopping = false;
                int seen = 0;
                {
                    StopSignals signals(60s);
                    const bool before = signals.Stopping() || signals.Signal() != 0;
                    kill(getpid(), sig);
                    signals.WaitForStop();
                    stopping = !before && signals.Stopping();
                    seen = signals.Signal();
                }
                std::fprintf(stderr, "stopping %d, signal %d\n", stopping, seen);
                std::_Exit(stopping && seen == sig ? 7 : 1);
            },
            ::testing::ExitedWithCode(7), "^stopping 1, signal " + std::to_string(sig) + "\n$");
    }
}

TEST_F(StopSignalsTest, WakingEndsTheWaitWithoutASignal) {
    EXPECT_EXIT(
        {
            bool stopping = true;
            {
                StopSignals signals(60s);
                std::thread waker([&] { signals.Wake(); });
                signals.WaitForStop();
                waker.join();
                stopping = signals.Stopping() || signals.Signal() != 0;
            }
            std::_Exit(stopping ? 1 : 7);
        },
        ::testing::ExitedWithCode(7), "^$");
}

TEST_F(StopSignalsTest, WorkThatDoesNotStopInTimeOrASecondSignalEndsTheProcessAtOnce) {
    struct Case {
        const char* name;
        std::chrono::milliseconds grace;
        int second_signal;  // 0: none
        int code;
    } cases[] = {{"grace over", 200ms, 0, 128 + SIGINT},
                 {"second signal", 60s, SIGTERM, 128 + SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                StopSignals signals(c.grace);
                kill(getpid(), SIGINT);
                signals.WaitForStop();
                if (c.second_signal) kill(getpid(), c.second_signal);
                // Work that does not stop.
                std::this_thread::sleep_for(20s);
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(c.code), "^velmora: interrupted\n$");
    }
}

}  // namespace
}  // namespace velmora_serve
