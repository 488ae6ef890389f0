// The frames of the stand-in host's test program (standalone/wintest): it
// loads a module, renders a synthetic frame with two sets of controls in
// 8-bit and in float, and writes the renders and a report into a folder.
// Tests run it on two modules and compare what they wrote.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
inline ::testing::AssertionResult RenderWithTestProgram(const std::string& module,
                                                        const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0)
        return ::testing::AssertionFailure() << "cannot create " << folder;
    ChildProcess program({VELMORA_WINTEST_NATIVE, module, folder}, EnvironmentWith({}),
                         folder + ".stdout", folder + ".stderr");
    const RunResult r = program.Wait();
    if (r.code != 0)
        return ::testing::AssertionFailure() << "exit " << r.code << "\n" << r.out << r.err;
    return ::testing::AssertionSuccess();
}

// Every render of the four succeeded, and the preferences file was
// written, replaced and read back.
inline void ExpectEveryRenderSucceeded(const std::string& report) {
    for (const char* set : {"exact", "linear"}) {
        for (const char* depth : {"8", "32"}) {
            const std::string line = std::string("render ") + set + " " + depth +
                                     " err=0 rendered=1 size=" + std::to_string(kWintestWidth) + "x" +
                                     std::to_string(kWintestHeight) + "\n";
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
    return std::to_string(count) + " pixels differ, the first at (" +
           std::to_string(first % kWintestWidth) + ", " + std::to_string(first / kWintestWidth) + ")";
}

// The distance of two floats in units in the last place (same sign assumed;
// a sign change counts as far).
inline long UlpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0)) return a == b ? 0 : LONG_MAX;
    return std::labs(static_cast<long>(ia) - static_cast<long>(ib));
}

// The Windows module's renders in `windows_out` against the Linux ones in
// `linux_out`: bit for bit where every step is IEEE arithmetic, within a few
// units in the last place through the C runtimes' power functions.
inline void ExpectRendersAsOnLinux(const std::string& windows_out, const std::string& linux_out) {
    // Bit for bit where every step is IEEE arithmetic.
    EXPECT_EQ(Mismatch<PF_Pixel>(windows_out + "/exact8.raw", linux_out + "/exact8.raw"), "");
    EXPECT_EQ(Mismatch<PF_PixelFloat>(windows_out + "/exact32.raw", linux_out + "/exact32.raw"), "");

    // Through the power functions: at most 4 units in the last place in any
    // channel, in at most one channel in a hundred; in 8 bits a rounding may
    // tip over by one.
    const auto windows_linear32 = ReadPixels<PF_PixelFloat>(windows_out + "/linear32.raw");
    const auto linear32 = ReadPixels<PF_PixelFloat>(linux_out + "/linear32.raw");
    ASSERT_EQ(windows_linear32.size(), kWintestPixels);
    ASSERT_EQ(linear32.size(), kWintestPixels);
    long worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < kWintestPixels; ++i) {
        const PF_PixelFloat &a = windows_linear32[i], &b = linear32[i];
        for (const long d : {UlpDistance(a.alpha, b.alpha), UlpDistance(a.red, b.red),
                             UlpDistance(a.green, b.green), UlpDistance(a.blue, b.blue)}) {
            worst = std::max(worst, d);
            differing += d != 0;
        }
    }
    EXPECT_LE(worst, 4);
    EXPECT_LE(differing, 4 * kWintestPixels / 100);
    const auto windows_linear8 = ReadPixels<PF_Pixel>(windows_out + "/linear8.raw");
    const auto linear8 = ReadPixels<PF_Pixel>(linux_out + "/linear8.raw");
    ASSERT_EQ(windows_linear8.size(), kWintestPixels);
    ASSERT_EQ(linear8.size(), kWintestPixels);
    int worst8 = 0;
    for (size_t i = 0; i < kWintestPixels; ++i) {
        const PF_Pixel &a = windows_linear8[i], &b = linear8[i];
        for (const int d : {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue}) {
            worst8 = std::max(worst8, std::abs(d));
        }
    }
    EXPECT_LE(worst8, 1);
    std::printf(
        "linear frame, Windows against Linux: %zu of %zu float channels differ, by at most %ld ulp; "
        "8-bit channels by at most %d\n",
        differing, 4 * kWintestPixels, worst, worst8);
}

}  // namespace velmora_test
