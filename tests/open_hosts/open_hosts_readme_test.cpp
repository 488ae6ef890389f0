// The README's commands for the open hosts run as written from the top of a
// clone after the two commands, and make the pictures they say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/cli_runner.h"
#include "support/open_hosts.h"
#include "support/readme_blocks.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// melt's frames of examples/light-wrap.mlt in `frames` are the wrapped
// element over the plate, as the command composites them: Wrap Width keyed
// from 0.1 to 0.5 of its slider (0 to 500) over frames 0 to 24, Blend Mode
// Add. MLT's affine blends with 8-bit shifts, a sample up to two steps below
// the exact Over (its alpha 254 where both layers' make 255).
void ExpectTheCommandsComposites(const std::string& frames, const std::string& work) {
    const Pixels plate = ReadPixels(VELMORA_SOURCE_DIR "/examples/background.png");
    ASSERT_TRUE(plate.Valid());
    for (const int frame : {0, 12, 24}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        char wrap_width[40], name[32];
        std::snprintf(wrap_width, sizeof wrap_width, "Wrap Width=%.17g",
                      500 * (0.1 + 0.4 * frame / 24.0));
        std::snprintf(name, sizeof name, "/melt.%03d.png", frame + 1);
        const RunResult r =
            RunVelmora({"render", "-q", "-f", VELMORA_SOURCE_DIR "/examples/foreground.png", "-b",
                        VELMORA_SOURCE_DIR "/examples/background.png", "--composite", "--set",
                        wrap_width, "--set", "Blend Mode=Add", "-o", work + "/expected.png"},
                       work);
        ASSERT_EQ(r.code, 0) << r.err;
        const Pixels from_melt = ReadPixels(frames + name);
        const Pixels expected = ReadPixels(work + "/expected.png");
        ASSERT_TRUE(from_melt.Valid() && expected.Valid());
        EXPECT_LE(MaxDifference(from_melt, expected), 2.0f / 255 + 1e-6f);
        // The plate shows where the element is clear (a white frame did not).
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::fabs(from_melt.At(0, 0, c) - plate.At(0, 0, c)), 2.0f / 255 + 1e-6f);
    }
}

TEST(OpenHostsReadmeTest, TheCommandsRunAsWrittenInAFreshClone) {
    VELMORA_NEEDS_FRONT_END(VELMORA_GEGL_BUILT && VELMORA_FREI0R_BUILT, "an open host's plug-in");
    VELMORA_NEEDS_HOST("gegl", "gegl");
    VELMORA_NEEDS_HOST("melt", "melt");
    VELMORA_NEEDS_HOST("gst-launch-1.0", "gstreamer1.0-tools");
    // The block that points the hosts at the build.
    const std::string block = ReadmeShellBlock("export GEGL_PATH=");
    ASSERT_NE(block, "") << "no block for the open hosts in README.md";
    TempDir dir;
    const std::string clone = MakeClone(dir.path());
    const RunResult r = RunOpenHost("bash", BlockInClone(clone, block), dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    const Pixels foreground = ReadPixels(VELMORA_SOURCE_DIR "/examples/foreground.png");
    for (const char* made : {"gegl.exr", "melt.001.png", "melt.025.png", "gst.png"}) {
        SCOPED_TRACE(made);
        const Pixels picture = ReadPixels(clone + "/out/" + made);
        ASSERT_TRUE(picture.Valid());
        EXPECT_EQ(picture.width, foreground.width);
        EXPECT_EQ(picture.height, foreground.height);
    }
    // The plate scaled to the element's size.
    const Pixels element = ReadPixels(VELMORA_SOURCE_DIR "/examples/element.png");
    const Pixels scaled = ReadPixels(clone + "/out/gst-scaled.png");
    ASSERT_TRUE(scaled.Valid());
    EXPECT_EQ(scaled.width, element.width);
    EXPECT_EQ(scaled.height, element.height);
    EXPECT_FALSE(fs::exists(clone + "/out/melt.026.png"));
    // Wrap Width is keyframed: the first and last frames differ.
    EXPECT_GT(MaxDifference(ReadPixels(clone + "/out/melt.001.png"),
                            ReadPixels(clone + "/out/melt.025.png")),
              0.02f);
    ExpectTheCommandsComposites(clone + "/out", dir.path());
}

}  // namespace
}  // namespace velmora_test
