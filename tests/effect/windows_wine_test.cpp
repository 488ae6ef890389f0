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

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "host/pf_types.h"
#include "support/needs.h"
#include "support/temp_dir.h"
#include "support/wine.h"
#include "support/wintest_frames.h"

namespace {

using velmora_test::ExpectEveryRenderSucceeded;
using velmora_test::OnDriveZ;
using velmora_test::ReadPixels;
using velmora_test::ReadText;
constexpr size_t kPixels = velmora_test::kWintestPixels;

// The Linux program's renders of the frame with Velmora.so, into `folder`.
::testing::AssertionResult RenderOnLinux(const std::string& folder) {
    return velmora_test::RenderWithTestProgram(VELMORA_PLUGIN_PATH, folder);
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
    const std::string wine = velmora_test::FindWine();
    VELMORA_NEEDS(!wine.empty(), "wine64 is not installed (scripts/install-deps.sh installs it)");

    velmora_test::TempDir tmp;
    const std::string linux_out = tmp.path() + "/linux", windows_out = tmp.path() + "/windows";
    ASSERT_TRUE(RenderOnLinux(linux_out));
    ASSERT_EQ(mkdir(windows_out.c_str(), 0700), 0);

    const velmora_test::WinePrefix prefix(wine, tmp.path() + "/prefix");
    const velmora_test::RunResult ran = prefix.Run(
        {windows + "/velmora_wintest.exe", OnDriveZ(windows + "/Velmora.aex"), OnDriveZ(windows_out)},
        tmp.path() + "/windows");
    ASSERT_EQ(ran.code, 0) << ran.out << ran.err;

    const std::string windows_report = ReadText(windows_out + "/report.txt");
    ExpectEveryRenderSucceeded(windows_report);

    velmora_test::ExpectRendersAsOnLinux(windows_out, linux_out);

    // The website button went to the shell once, with the home page, and
    // (stubbed) opened nothing.
    EXPECT_NE(windows_report.find("website err=0 calls=1\n"), std::string::npos) << windows_report;
    EXPECT_NE(windows_report.find("shell owner=null verb=open file=" VELMORA_HOME_URL
                                  " parameters=null directory=null show=1\n"),
              std::string::npos)
        << windows_report;
}

}  // namespace
