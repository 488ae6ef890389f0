// The Windows module at work: under Wine, the Windows test program loads
// Velmora.aex, renders the synthetic frame in 8-bit and in float and presses
// the website button; the same program built for Linux renders the same frame
// with Velmora.so. The Linux half needs neither MinGW-w64 nor Wine and is a
// test of its own, so it runs on every build.
//
// Where every step is IEEE arithmetic (the "exact" controls) both platforms
// must give the same bits. The linear workflow and the bias exponent run
// through pow and powf, which come from each platform's C runtime: MinGW-w64's
// (linked into the module) and glibc's disagree in the last bit for about one
// argument in a thousand, so the "linear" frame may differ by a few units in
// the last place and nothing more.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/pf_types.h"
#include "support/needs.h"
#include "support/temp_dir.h"
#include "support/wintest_frames.h"

namespace {

using velmora_test::ExpectEveryRenderSucceeded;
using velmora_test::Mismatch;
using velmora_test::ReadPixels;
using velmora_test::ReadText;
constexpr size_t kPixels = velmora_test::kWintestPixels;

// The Linux program's renders of the frame with Velmora.so, into `folder`.
::testing::AssertionResult RenderOnLinux(const std::string& folder) {
    return velmora_test::RenderWithTestProgram(VELMORA_PLUGIN_PATH, folder);
}

// The distance of two floats in units in the last place (same sign assumed;
// a sign change counts as far).
long UlpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0)) return a == b ? 0 : LONG_MAX;
    return std::labs(static_cast<long>(ia) - static_cast<long>(ib));
}

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// wine64 on the PATH, where Debian keeps it, or the wine launcher.
std::string FindWine() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::vector<std::string> dirs;
    for (std::string dir; std::getline(path, dir, ':');) {
        if (!dir.empty()) dirs.push_back(dir);
    }
    std::vector<std::string> candidates;
    for (const std::string& dir : dirs) candidates.push_back(dir + "/wine64");
    candidates.push_back("/usr/lib/wine/wine64");
    for (const std::string& dir : dirs) candidates.push_back(dir + "/wine");
    for (const std::string& c : candidates) {
        if (Executable(c)) return c;
    }
    return "";
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command with its output in `log`; true when it exited 0.
bool RunLogged(const std::string& command, const std::string& log) {
    return std::system((command + " >" + Quoted(log) + " 2>&1").c_str()) == 0;
}

// The half that needs no Windows: the same program on Linux renders the
// frame with Velmora.so, and the frame is one worth comparing.
TEST(WindowsWineTest, TheLinuxProgramRendersAFrameTheWrapChanges) {
    velmora_test::TempDir tmp;
    const std::string linux_out = tmp.path() + "/linux";
    ASSERT_TRUE(RenderOnLinux(linux_out));
    ExpectEveryRenderSucceeded(ReadText(linux_out + "/report.txt"));

    // The frame is not trivially equal: it has a soft edge, the wrap changed
    // the foreground, and the linear workflow changed the wrap.
    const auto foreground = ReadPixels<PF_PixelFloat>(linux_out + "/foreground.raw");
    const auto exact32 = ReadPixels<PF_PixelFloat>(linux_out + "/exact32.raw");
    const auto linear32 = ReadPixels<PF_PixelFloat>(linux_out + "/linear32.raw");
    ASSERT_EQ(foreground.size(), kPixels);
    ASSERT_EQ(exact32.size(), kPixels);
    ASSERT_EQ(linear32.size(), kPixels);
    size_t soft = 0, wrapped = 0, linear = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        soft += exact32[i].alpha > 0.0f && exact32[i].alpha < 1.0f;
        wrapped += std::fabs(exact32[i].red - foreground[i].red) > 1e-3f;
        linear += std::fabs(linear32[i].red - exact32[i].red) > 1e-3f;
    }
    EXPECT_GT(soft, kPixels / 20);
    EXPECT_GT(wrapped, kPixels / 4);
    EXPECT_GT(linear, kPixels / 4);
    EXPECT_EQ(ReadPixels<PF_Pixel>(linux_out + "/exact8.raw").size(), kPixels);
    EXPECT_EQ(ReadPixels<PF_Pixel>(linux_out + "/linear8.raw").size(), kPixels);
}

TEST(WindowsWineTest, TheWindowsModuleRendersAsOnLinuxAndOpensTheHomePageThroughTheShell) {
    VELMORA_NEEDS_WINDOWS_CROSS_BUILD();
    const std::string windows = VELMORA_WINDOWS_DIR;
    const std::string wine = FindWine();
    VELMORA_NEEDS(!wine.empty(), "wine64 is not installed (scripts/install-deps.sh installs it)");

    velmora_test::TempDir tmp;
    const std::string linux_out = tmp.path() + "/linux", windows_out = tmp.path() + "/windows";
    ASSERT_TRUE(RenderOnLinux(linux_out));
    ASSERT_EQ(mkdir(windows_out.c_str(), 0700), 0);

    // A fresh prefix: its creation on the first run takes a while, which the
    // timeout allows for generously. Without Mono and Gecko Wine asks for
    // nothing. Paths reach the program through Wine's Z: drive. Wine's own
    // errors stay on, in the log shown when the run fails: without them a
    // failed start says nothing.
    const std::string prefix = tmp.path() + "/prefix";
    const std::string env = "WINEPREFIX=" + Quoted(prefix) +
                            " WINEDEBUG=-all,err+all WINEDLLOVERRIDES='mscoree=;mshtml=' DISPLAY= ";
    const bool ran = RunLogged(env + "timeout -k 10 420 " + Quoted(wine) + " " +
                                   Quoted(windows + "/velmora_wintest.exe") + " " +
                                   Quoted("Z:" + windows + "/Velmora.aex") + " " + Quoted("Z:" + windows_out),
                               tmp.path() + "/windows.log");
    // Ends this prefix's server now instead of after its idle delay.
    const std::string server = wine.substr(0, wine.rfind('/') + 1) + "wineserver";
    std::system((env + Quoted(Executable(server) ? server : "wineserver") + " -k >/dev/null 2>&1").c_str());
    ASSERT_TRUE(ran) << ReadText(tmp.path() + "/windows.log");

    const std::string windows_report = ReadText(windows_out + "/report.txt");
    ExpectEveryRenderSucceeded(windows_report);

    // Bit for bit where every step is IEEE arithmetic.
    EXPECT_EQ(Mismatch<PF_Pixel>(windows_out + "/exact8.raw", linux_out + "/exact8.raw"), "");
    EXPECT_EQ(Mismatch<PF_PixelFloat>(windows_out + "/exact32.raw", linux_out + "/exact32.raw"), "");

    // Through the power functions: at most 4 units in the last place in any
    // channel, in at most one channel in a hundred; in 8 bits a rounding may
    // tip over by one.
    const auto windows_linear32 = ReadPixels<PF_PixelFloat>(windows_out + "/linear32.raw");
    const auto linear32 = ReadPixels<PF_PixelFloat>(linux_out + "/linear32.raw");
    ASSERT_EQ(windows_linear32.size(), kPixels);
    ASSERT_EQ(linear32.size(), kPixels);
    long worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        const PF_PixelFloat &a = windows_linear32[i], &b = linear32[i];
        for (const long d : {UlpDistance(a.alpha, b.alpha), UlpDistance(a.red, b.red),
                             UlpDistance(a.green, b.green), UlpDistance(a.blue, b.blue)}) {
            worst = std::max(worst, d);
            differing += d != 0;
        }
    }
    EXPECT_LE(worst, 4);
    EXPECT_LE(differing, 4 * kPixels / 100);
    const auto windows_linear8 = ReadPixels<PF_Pixel>(windows_out + "/linear8.raw");
    const auto linear8 = ReadPixels<PF_Pixel>(linux_out + "/linear8.raw");
    ASSERT_EQ(windows_linear8.size(), kPixels);
    ASSERT_EQ(linear8.size(), kPixels);
    int worst8 = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        const PF_Pixel &a = windows_linear8[i], &b = linear8[i];
        for (const int d : {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue}) {
            worst8 = std::max(worst8, std::abs(d));
        }
    }
    EXPECT_LE(worst8, 1);
    std::printf("linear frame, Windows against Linux: %zu of %zu float channels differ, by at most %ld ulp; "
                "8-bit channels by at most %d\n",
                differing, 4 * kPixels, worst, worst8);

    // The website button went to the shell once, with the home page, and
    // (stubbed) opened nothing.
    EXPECT_NE(windows_report.find("website err=0 calls=1\n"), std::string::npos) << windows_report;
    EXPECT_NE(windows_report.find("shell owner=null verb=open file=" VELMORA_HOME_URL
                                  " parameters=null directory=null show=1\n"),
              std::string::npos)
        << windows_report;
}

}  // namespace
