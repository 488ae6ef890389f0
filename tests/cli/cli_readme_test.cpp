// The README's examples run as written from the top of a clone after the two
// commands: the block is read from the README itself and run by the shell in a
// folder laid out as a clone is (build/ and examples/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_runner.h"
#include "support/image_readers.h"
#include "support/needs.h"
#include "support/readme_blocks.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

TEST(CliReadmeTest, TheExamplesRunAsWrittenInAFreshClone) {
    // The block that puts velmora on the PATH.
    const std::string block = ReadmeShellBlock("export PATH=");
    ASSERT_NE(block, "") << "no example block in README.md";
    TempDir dir;
    const std::string clone = MakeClone(dir.path());
    const RunResult r = RunProgram("bash", BlockInClone(clone, block), dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* made :
         {"final.png", "final.tif", "sheet.png", "wrap.0001.exr", "wrap.0004.exr", "mixed.png",
          "mixed.exr", "raw.exr", "acescg.exr", "look.json", "look.png"}) {
        SCOPED_TRACE(made);
        EXPECT_TRUE(fs::is_regular_file(clone + "/out/" + made));
    }
    EXPECT_TRUE(ReadPixels(clone + "/out/sheet.png").Valid());
    // The mixed comp says why it looks right: the plate was read into the
    // element's linear light.
    EXPECT_NE(r.err.find("examples/background.jpg: sRGB (its oiio:ColorSpace sRGB), converted "
                         "from sRGB to linear"),
              std::string::npos)
        << r.err;
    // The TIFF holds the PNG's frame as oiiotool writes it into a TIFF, and
    // readers other than OpenImageIO read it the same (ImageMagick where it
    // is installed, as it always is under CI).
    {
        const std::string tif = clone + "/out/final.tif", png = clone + "/out/final.png";
        const std::string reference = dir.path() + "/oiiotool.tif";
        const RunResult o = RunProgram("oiiotool", {png, "-o", reference}, dir.path());
        ASSERT_EQ(o.code, 0) << o.err;
        const LibraryImage written = ReadAsLibrary(tif), expected = ReadAsLibrary(reference);
        ASSERT_EQ(written.error, "");
        EXPECT_EQ(written.pixels.width, 320);
        EXPECT_EQ(written.pixels.channels, 4);
        EXPECT_EQ(written.type, OIIO::TypeDesc::UINT8);
        EXPECT_LE(LargestDifference(written.pixels, expected.pixels), 1.0 / 255 + 1e-6);
        EXPECT_EQ(ReadingDiffers(ReadWithPillow({tif}, dir.path())[tif], written.pixels), "");
        if (ImageMagickInstalled() || InCi()) {
            const DecodedImage magick = ReadWithImageMagick({tif}, {tif}, dir.path())[tif];
            EXPECT_EQ(magick.bands, 4) << magick.mode;
            EXPECT_EQ(ReadingDiffers(magick, written.pixels), "");
        }
    }
    // The look saved as a preset and rendered with one more change is the
    // picture the same changes give as --set flags.
    const RunResult direct =
        RunVelmora({"render", "-q", "-f", ExampleFile("foreground.png"), "-b",
                    ExampleFile("background.jpg"), "-o", dir.path() + "/direct.png", "--set",
                    "Wrap Width=250", "--set", "Blend Mode=Add", "--set", "Exposure=1.5"},
                   dir.path());
    ASSERT_EQ(direct.code, 0) << direct.err;
    const Pixels example = ReadPixels(clone + "/out/look.png"),
                 reference = ReadPixels(dir.path() + "/direct.png");
    ASSERT_TRUE(example.Valid() && reference.Valid());
    EXPECT_EQ(example.width, reference.width);
    EXPECT_EQ(example.height, reference.height);
    EXPECT_TRUE(example.data == reference.data);
}

}  // namespace
}  // namespace velmora_test
