// What velmora render tells the user besides its frames: the effect's
// diagnostics kept out of the command's output, and the summary at the end.
// And sequences through the overlapped stages come out as one frame at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

const char kGetWorld[] = "Warning, tried to GetWorld() on uninitialised QV_EffectWorld!";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += part.size()) ++n;
    return n;
}

class CliRenderReportTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string d = dir.path();
    const std::string fg = ExampleFile("foreground.png");
    const std::string bg = ExampleFile("background.jpg");
};

TEST_F(CliRenderReportTest, DiagnosticsAreCountedOrShownOnceAndTheSummaryEndsTheRender) {
    // Without a background the effect prints a diagnostic line every frame.
    struct Case {
        const char* flag;
        bool summary, counted;
        size_t shown;
    } cases[] = {
        {nullptr, true, true, 0}, {"--verbose", true, false, 1}, {"--quiet", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "default");
        std::vector<std::string> args{"render", "-f", fg, "-o", d + "/d.####.png", "--frames", "1-3"};
        if (c.flag) args.push_back(c.flag);
        const RunResult r = RunVelmora(args, d);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Count(r.out, kGetWorld), 0u) << r.out;
        EXPECT_EQ(Count(r.err, "velmora: effect diagnostic: " + std::string(kGetWorld)), c.shown)
            << r.err;
        EXPECT_EQ(Count(r.err, kGetWorld), c.shown) << r.err;
        if (!c.summary) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        const std::regex summary(
            "3 frames written, 0 skipped, [0-9.]+ s, [0-9.]+ frames/s"
            "(; the effect printed 3 diagnostic lines \\(--verbose shows them\\))?\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, summary)) << r.out;
        EXPECT_EQ(m[1].matched, c.counted) << r.out;
    }
}

TEST_F(CliRenderReportTest, TheSummaryCountsSkippedFrames) {
    for (const char* frames : {"1-2", "1-3"}) {
        SCOPED_TRACE(frames);
        const RunResult r = RunVelmora({"render", "-f", fg, "-b", bg, "-o", d + "/s.####.png",
                                        "--frames", frames, "--skip-existing"},
                                       d);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string(frames) == "1-2" ? "2 frames written, 0 skipped"
                                                           : "1 frame written, 2 skipped",
                              0),
                  0u)
            << r.out;
    }
    const RunResult again = RunVelmora(
        {"render", "-f", fg, "-o", d + "/s.####.png", "--frames", "1-3", "--skip-existing"}, d);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out.rfind("0 frames written, 3 skipped", 0), 0u) << again.out;
}

TEST_F(CliRenderReportTest, FramesComeOutTheSameWhateverRunsAlongside) {
    // Foreground and background sequences, each frame different; one frame
    // per command, and the whole sequence at one and at three jobs, and at
    // as many as useful (0).
    const Pixels example = ReadPixels(fg), plate = ReadPixels(bg);
    ASSERT_TRUE(example.Valid() && plate.Valid());
    for (int n = 1; n <= 4; ++n) {
        Pixels f = example, b = plate;
        for (size_t i = 0; i < f.data.size(); i += 4) f.data[i] *= 1.0f - 0.2f * float(n);
        for (size_t i = 1; i < b.data.size(); i += 3) b.data[i] *= 0.25f * float(n);
        WritePixels(d + "/fg." + std::to_string(n) + ".png", f);
        WritePixels(d + "/bg." + std::to_string(n) + ".png", b);
    }
    for (const char* jobs : {"1", "3", "0"}) {
        fs::create_directory(d + "/j" + std::string(jobs));
        const RunResult r = RunVelmora({"render", "-f", d + "/fg.#.png", "-b", d + "/bg.#.png", "-o",
                                        d + "/j" + jobs + "/o.#.exr", "--jobs", jobs, "-q"},
                                       d);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::string k = std::to_string(n);
        const RunResult r =
            RunVelmora({"render", "-f", d + "/fg." + k + ".png", "-b", d + "/bg." + k + ".png", "-o",
                        d + "/one." + k + ".exr", "-q"},
                       d);
        ASSERT_EQ(r.code, 0) << r.err;
        const Pixels one = ReadPixels(d + "/one." + k + ".exr");
        ASSERT_TRUE(one.Valid());
        EXPECT_EQ(ReadPixels(d + "/j1/o." + k + ".exr").data, one.data);
        EXPECT_EQ(ReadPixels(d + "/j3/o." + k + ".exr").data, one.data);
        EXPECT_EQ(ReadPixels(d + "/j0/o." + k + ".exr").data, one.data);
    }
    // Frames differ from each other, so a frame written under another's
    // number would have shown.
    EXPECT_NE(ReadPixels(d + "/one.1.exr").data, ReadPixels(d + "/one.2.exr").data);
}

}  // namespace
}  // namespace velmora_test
