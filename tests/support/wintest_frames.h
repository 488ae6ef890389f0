// The frames of the stand-in host's test program (standalone/wintest): it
// loads a module, renders a synthetic frame with two sets of controls in
// 8-bit and in float, and writes the renders and a report into a folder.
// Tests run it on two modules and compare what they wrote.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/pf_types.h"
#include "support/child_process.h"

namespace velmora_test {

constexpr int kWintestWidth = 64, kWintestHeight = 48;
constexpr size_t kWintestPixels = size_t{kWintestWidth} * kWintestHeight;
// The renders it writes: the two sets of controls, each at both depths.
constexpr const char* kWintestRenders8[] = {"exact8.raw", "linear8.raw"};
constexpr const char* kWintestRenders32[] = {"exact32.raw", "linear32.raw"};

// The native test program's renders of `module`, into the new folder
// `folder`; a failure carries the program's output.
inline ::testing::AssertionResult RenderWithTestProgram(const std::string& module, const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0) return ::testing::AssertionFailure() << "cannot create " << folder;
    ChildProcess program({VELMORA_WINTEST_NATIVE, module, folder}, EnvironmentWith({}), folder + ".stdout",
                         folder + ".stderr");
    const RunResult r = program.Wait();
    if (r.code != 0) return ::testing::AssertionFailure() << "exit " << r.code << "\n" << r.out << r.err;
    return ::testing::AssertionSuccess();
}

// Every render of the four succeeded, and the preferences file was
// written, replaced and read back.
inline void ExpectEveryRenderSucceeded(const std::string& report) {
    for (const char* set : {"exact", "linear"}) {
        for (const char* depth : {"8", "32"}) {
            const std::string line = std::string("render ") + set + " " + depth + " err=0 rendered=1 size=" +
                                     std::to_string(kWintestWidth) + "x" + std::to_string(kWintestHeight) + "\n";
            EXPECT_NE(report.find(line), std::string::npos) << report;
        }
    }
    EXPECT_NE(report.find("silence err=0 stored=1 rewritten=2\n"), std::string::npos) << report;
}

template <typename Pixel>
std::vector<Pixel> ReadPixels(const std::string& path) {
    const std::string bytes = ReadText(path);
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

// Empty when the two renders hold the same bits, else how many pixels
// differ and where the first one is.
template <typename Pixel>
std::string Mismatch(const std::string& path_a, const std::string& path_b) {
    const std::vector<Pixel> a = ReadPixels<Pixel>(path_a), b = ReadPixels<Pixel>(path_b);
    if (a.size() != kWintestPixels || b.size() != kWintestPixels) {
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " pixels";
    }
    size_t count = 0, first = 0;
    for (size_t i = 0; i < kWintestPixels; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(Pixel)) != 0 && count++ == 0) first = i;
    }
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % kWintestWidth) +
           ", " + std::to_string(first / kWintestWidth) + ")";
}

}  // namespace velmora_test
