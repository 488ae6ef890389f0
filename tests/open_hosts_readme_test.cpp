// The README's commands for the open hosts run as written from the top of a
// clone after the two commands, and make the pictures they say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_runner.h"
#include "support/open_hosts.h"
#include "support/readme_blocks.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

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
}

}  // namespace
}  // namespace velmora_test
