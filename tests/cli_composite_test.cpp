// The composition: the effect's layer over the background layer with the
// Over of the output's alpha convention, placed where the composition puts
// each layer; written by render --composite and shown as the contact
// sheet's last panel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/composite.h"
#include "support/world_pixels.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

using velmora_cli::AlphaConvention;
using velmora_cli::CompositeOver;

PF_PixelFloat Px(float a, float r, float g, float b) { return PF_PixelFloat{a, r, g, b}; }

TEST(CompositeOverTest, AKnownPixelThroughEachAlphaConvention) {
    // Half-covered orange over a half-covered blue, and beside it the same
    // orange where the background does not reach.
    velmora_cli::Image layer(3, 2, Px(0.5f, 1.0f, 0.5f, 0.0f));
    velmora_cli::Image background(1, 1, Px(0.5f, 0.2f, 0.4f, 1.0f));
    struct Case {
        AlphaConvention convention;
        PF_PixelFloat over, alone;
    } cases[] = {
        // Straight: alpha = 0.5 + 0.5 * 0.5; colour = (1 * 0.5 + 0.2 * 0.25) / 0.75 ...
        {AlphaConvention::kStraight, Px(0.75f, 0.55f / 0.75f, 0.35f / 0.75f, 0.25f / 0.75f),
         Px(0.5f, 1.0f, 0.5f, 0.0f)},
        // Associated: A + B (1 - alpha A) on colour multiplied by alpha.
        {AlphaConvention::kAssociated, Px(0.75f, 0.55f, 0.35f, 0.25f), Px(0.5f, 0.5f, 0.25f, 0.0f)},
    };
    for (const Case& c : cases) {
        const bool associated = c.convention == AlphaConvention::kAssociated;
        SCOPED_TRACE(associated ? "associated" : "straight");
        const velmora_cli::Image out = CompositeOver(layer, background, 1, 1, c.convention);
        ASSERT_EQ(out.width, 3);
        ASSERT_EQ(out.height, 2);
        EXPECT_EQ(out.associated, associated);
        ExpectPixel(out.At(1, 1), c.over, "under the background", velmora_test::kUlpPixels);
        for (int x : {0, 2}) ExpectPixel(out.At(x, 1), c.alone, "beside it", velmora_test::kUlpPixels);
        for (int x : {0, 1, 2}) ExpectPixel(out.At(x, 0), c.alone, "above it", velmora_test::kUlpPixels);
    }
    // A background larger than the frame and partly outside it is clipped.
    velmora_cli::Image big(4, 4, Px(1.0f, 0.0f, 0.0f, 1.0f));
    const velmora_cli::Image clipped =
        CompositeOver(velmora_cli::Image(3, 2), big, -2, -3, AlphaConvention::kStraight);
    ExpectPixel(clipped.At(1, 0), Px(1, 0, 0, 1), "inside", velmora_test::kUlpPixels);
    ExpectPixel(clipped.At(2, 0), Px(0, 0, 0, 0), "right of it", velmora_test::kUlpPixels);
    // Nothing covers a pixel: transparent, not a division by zero.
    ExpectPixel(CompositeOver(velmora_cli::Image(1, 1), velmora_cli::Image(1, 1), 0, 0,
                              AlphaConvention::kStraight)
                    .At(0, 0),
                Px(0, 0, 0, 0), "empty", velmora_test::kUlpPixels);
}

class CliCompositeTest : public ::testing::Test {
protected:
    Pixels Render(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", "-f", ExampleFile("foreground.png"),
                                      "-b", ExampleFile("background.jpg"),
                                      "-o", dir.path() + "/" + out, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunVelmora(args, dir.path());
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadPixels(dir.path() + "/" + out);
    }
    TempDir dir;
};

TEST_F(CliCompositeTest, TheFileHoldsTheLayerOverThePlacedBackgroundInItsConvention) {
    const std::vector<std::string> placed = {"--background-offset", "40,30"};
    const Pixels background = ReadPixels(ExampleFile("background.jpg"));
    for (const char* ext : {".exr", ".png"}) {
        SCOPED_TRACE(ext);
        const bool exr = std::string(ext) == ".exr";
        std::vector<std::string> composite = placed;
        composite.push_back("--composite");
        const Pixels layer = Render(std::string("layer") + ext, placed);
        const Pixels comp = Render(std::string("comp") + ext, composite);
        ASSERT_TRUE(layer.Valid() && comp.Valid());
        ASSERT_EQ(comp.width, layer.width);
        int partly = 0;
        for (int y = 0; y < comp.height; ++y)
            for (int x = 0; x < comp.width; ++x) {
                const float la = layer.At(x, y, 3);
                const bool under = x >= 40 && y >= 30;  // the background is opaque
                const float ba = under ? 1.0f : 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float l = layer.At(x, y, c), b = under ? background.At(x - 40, y - 30, c) : 0;
                    // What the file's convention stores: EXR associated
                    // colour, the Over taken on it exactly; PNG straight
                    // colour in 8 bits.
                    const float alpha = la + ba * (1 - la);
                    const float want = exr ? l + b * ba * (1.0f - la)
                                           : alpha > 0 ? (l * la + b * ba * (1 - la)) / alpha : l;
                    if (exr)
                        ASSERT_EQ(comp.At(x, y, c), want) << x << "," << y << " channel " << c;
                    else
                        ASSERT_NEAR(comp.At(x, y, c), want, 1.0 / 255) << x << "," << y << " channel " << c;
                }
                ASSERT_NEAR(comp.At(x, y, 3), la + ba * (1 - la), exr ? 0 : 1.0 / 255) << x << "," << y;
                partly += under && la > 0.05f && la < 0.95f;
            }
        EXPECT_GT(partly, 20);  // the edge, where the two conventions differ most
    }
}

}  // namespace
}  // namespace velmora_test
