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

using velmora_driver::AlphaConvention;
using velmora_driver::CompositeOver;

PF_PixelFloat Px(float a, float r, float g, float b) { return PF_PixelFloat{a, r, g, b}; }

TEST(CompositeOverTest, AKnownPixelThroughEachAlphaConvention) {
    // Half-covered orange over a half-covered blue, and beside it the same
    // orange where the background does not reach.
    velmora_driver::Image layer(3, 2, Px(0.5f, 1.0f, 0.5f, 0.0f));
    velmora_driver::Image background(1, 1, Px(0.5f, 0.2f, 0.4f, 1.0f));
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
        const velmora_driver::Image out = CompositeOver(layer, background, 1, 1, c.convention);
        ASSERT_EQ(out.width, 3);
        ASSERT_EQ(out.height, 2);
        EXPECT_EQ(out.associated, associated);
        ExpectPixel(out.At(1, 1), c.over, "under the background", velmora_test::kUlpPixels);
        for (int x : {0, 2})
            ExpectPixel(out.At(x, 1), c.alone, "beside it", velmora_test::kUlpPixels);
        for (int x : {0, 1, 2})
            ExpectPixel(out.At(x, 0), c.alone, "above it", velmora_test::kUlpPixels);
    }
    // A background larger than the frame and partly outside it is clipped.
    velmora_driver::Image big(4, 4, Px(1.0f, 0.0f, 0.0f, 1.0f));
    const velmora_driver::Image clipped =
        CompositeOver(velmora_driver::Image(3, 2), big, -2, -3, AlphaConvention::kStraight);
    ExpectPixel(clipped.At(1, 0), Px(1, 0, 0, 1), "inside", velmora_test::kUlpPixels);
    ExpectPixel(clipped.At(2, 0), Px(0, 0, 0, 0), "right of it", velmora_test::kUlpPixels);
    // Nothing covers a pixel: transparent, not a division by zero.
    ExpectPixel(CompositeOver(velmora_driver::Image(1, 1), velmora_driver::Image(1, 1), 0, 0,
                              AlphaConvention::kStraight)
                    .At(0, 0),
                Px(0, 0, 0, 0), "empty", velmora_test::kUlpPixels);
}

TEST(CompositionPlacementTest, TheFrameIsThePlatesAndANewLayerIsCentred) {
    using velmora_driver::CompositionLayout;
    using velmora_driver::Place;
    CompositionLayout moved;
    moved.plate_x = 100;
    moved.plate_y = -50;
    CompositionLayout sized;
    sized.width = 64;
    sized.height = 48;
    CompositionLayout pinned;
    pinned.layer_x = -5;
    pinned.layer_y = 7;
    const struct {
        const char* what;
        CompositionLayout layout;
        int layer_w, layer_h, plate_w, plate_h;
        velmora_driver::Placement want;  // width, height, layer_x, layer_y, plate_x, plate_y
    } cases[] = {
        {"equal sizes", {}, 320, 200, 320, 200, {320, 200, 0, 0, 0, 0}},
        {"element over a plate", {}, 100, 51, 1920, 1080, {1920, 1080, 910, 514, 0, 0}},
        {"layer larger than the plate", {}, 21, 10, 10, 10, {10, 10, -6, 0, 0, 0}},
        {"no plate", {}, 40, 30, 0, 0, {40, 30, 0, 0, 0, 0}},
        {"plate moved", moved, 100, 100, 200, 100, {200, 100, 50, 0, 100, -50}},
        {"frame given", sized, 32, 16, 1920, 1080, {64, 48, 16, 16, 0, 0}},
        {"layer placed", pinned, 32, 16, 64, 64, {64, 64, -5, 7, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const velmora_driver::Placement p =
            Place(c.layout, c.layer_w, c.layer_h, c.plate_w, c.plate_h);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
        EXPECT_EQ(p.layer_x, c.want.layer_x);
        EXPECT_EQ(p.layer_y, c.want.layer_y);
        EXPECT_EQ(p.plate_x, c.want.plate_x);
        EXPECT_EQ(p.plate_y, c.want.plate_y);
    }
}

class CliCompositeTest : public ::testing::Test {
protected:
    Pixels Render(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", "-f", ExampleFile("foreground.png"), "-b",
                                      ExampleFile("background.jpg"), "-o", dir.path() + "/" + out,
                                      "--quiet",
                                      // The layers' samples as they are in either file.
                                      "--raw"};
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
                    const float l = layer.At(x, y, c),
                                b = under ? background.At(x - 40, y - 30, c) : 0;
                    // What the file's convention stores: EXR associated
                    // colour, the Over taken on it exactly; PNG straight
                    // colour in 8 bits.
                    const float alpha = la + ba * (1 - la);
                    const float want = exr         ? l + b * ba * (1.0f - la)
                                       : alpha > 0 ? (l * la + b * ba * (1 - la)) / alpha
                                                   : l;
                    if (exr)
                        ASSERT_EQ(comp.At(x, y, c), want) << x << "," << y << " channel " << c;
                    else
                        ASSERT_NEAR(comp.At(x, y, c), want, 1.0 / 255)
                            << x << "," << y << " channel " << c;
                }
                ASSERT_NEAR(comp.At(x, y, 3), la + ba * (1 - la), exr ? 0 : 1.0 / 255)
                    << x << "," << y;
                partly += under && la > 0.05f && la < 0.95f;
            }
        EXPECT_GT(partly, 20);  // the edge, where the two conventions differ most
    }
}

// A cut-out smaller than the plate: centred in the plate's frame, it wraps
// in the light of the plate where it lies, and --composite writes the frame.
TEST_F(CliCompositeTest, AnElementOverALargerPlateIsCentredInTheFrameAndLitByWhatLiesBehindIt) {
    const Pixels example = ReadPixels(ExampleFile("foreground.png"));
    const Pixels plate = ReadPixels(ExampleFile("background.jpg"));
    ASSERT_TRUE(example.Valid() && plate.Valid());
    const int w = 120, h = 80;
    const int x0 = (plate.width - w) / 2, y0 = (plate.height - h) / 2;
    auto cut = [](const Pixels& from, int left, int top, int width, int height) {
        Pixels p;
        p.width = width;
        p.height = height;
        p.channels = from.channels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < from.channels; ++c)
                    p.data.push_back(from.At(left + x, top + y, c));
        return p;
    };
    // The element is the middle of the example, so its edge lies on the plate.
    const std::string d = dir.path();
    WritePixels(d + "/element.png", cut(example, x0, y0, w, h));
    WritePixels(d + "/behind.png", cut(plate, x0, y0, w, h));
    auto render = [&](const std::string& bg, const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", "-f",          d + "/element.png", "-b",      bg,
                                      "-o",     d + "/" + out, "--quiet",          "--depth", "32",
                                      "--raw"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadPixels(d + "/" + out);
    };
    const Pixels over_plate = render(ExampleFile("background.jpg"), "over_plate.exr", {});
    const Pixels over_cut = render(d + "/behind.png", "over_cut.exr", {});
    const Pixels frame = render(ExampleFile("background.jpg"), "frame.exr", {"--composite"});
    ASSERT_TRUE(over_plate.Valid() && over_cut.Valid() && frame.Valid());
    // Without --composite the output is the layer.
    EXPECT_EQ(over_plate.width, w);
    EXPECT_EQ(over_plate.height, h);
    // The effect saw the part of the plate behind the element, as if that
    // were the whole plate.
    EXPECT_EQ(over_plate.data, over_cut.data);
    // The composition's frame is the plate's, the layer in its middle.
    ASSERT_EQ(frame.width, plate.width);
    ASSERT_EQ(frame.height, plate.height);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(frame.At(2, 2, c), c == 3 ? 1.0f : plate.At(2, 2, c)) << c;
        EXPECT_FLOAT_EQ(frame.At(x0 + w / 2, y0 + h / 2, c), over_plate.At(w / 2, h / 2, c)) << c;
    }
}

}  // namespace
}  // namespace velmora_test
