// What a test does when something it needs is not on this machine. On a
// developer's machine it skips, saying what is missing; where CI is set the
// dependency list installs every tool and the build makes every part, so a
// lack there is a broken set-up and the test fails rather than passing as
// skipped. Only usable where GTEST_SKIP is (a test body or SetUp).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora_test {

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace velmora_test

#define VELMORA_NEEDS(available, what_is_missing)                                       \
    do {                                                                                \
        if (!(available)) {                                                             \
            if (::velmora_test::InCi()) FAIL() << what_is_missing << ", and CI is set"; \
            GTEST_SKIP() << what_is_missing;                                            \
        }                                                                               \
    } while (0)

// The Windows tests need the module the normal build cross-builds. A build
// that leaves the cross-build out on purpose (VELMORA_WINDOWS_CROSS=OFF, as
// the sanitizer builds do) skips them, saying so; without MinGW-w64 the
// cross-build cannot happen, which under CI is a failure.
#define VELMORA_NEEDS_WINDOWS_CROSS_BUILD()                                         \
    do {                                                                            \
        if (std::string(VELMORA_WINDOWS_DIR).empty()) {                             \
            if (!VELMORA_WINDOWS_CROSS_ENABLED)                                     \
                GTEST_SKIP() << "this build leaves the Windows cross-build out "    \
                                "(VELMORA_WINDOWS_CROSS=OFF)";                      \
            VELMORA_NEEDS(false,                                                    \
                          "MinGW-w64 is not installed, so the Windows module was "  \
                          "not cross-built (scripts/install-deps.sh installs it)"); \
        }                                                                           \
    } while (0)
