/*
 * Checks the saturation kernel Delegate and the two colour conversions rgb2hsl and hsl2rgb. Tint
 * runs the kernel in place on a world filled with one colour and hands back a single pixel for the
 * tests to compare. The conversions are tested on their own, forward against known values and then
 * back to the starting colour.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernels/kernels.h"
#include "support/padded_world.h"

using velmora_test::FloatWorld;
using velmora_test::RunPixels;

namespace {

// Delegate in place over a small padded world, as the pipeline runs it.
PF_PixelFloat Tint(double tint, PF_PixelFloat px) {
    TintInfo info{};
    info.tint = tint;
    info.debugLeft = 5;  // never read
    FloatWorld w(2, 3);
    w.Fill(px);
    // The null source makes the run in place. EXPECT is used because ASSERT cannot compile in a
    // function that returns a value.
    EXPECT_EQ(RunPixels(Delegate, &info, nullptr, w), PF_Err_NONE);
    EXPECT_TRUE(w.PaddingIntact());
    return w.at(1, 2);
}

}  // namespace

TEST(Delegate, SaturationAndTintTowardGrey) {
    // Tint -1 gives the luminance, and -0.5 goes halfway: (0.8 + 0.4706) / 2 = 0.6353. Tint 1
    // doubles the saturation, with no upper limit, and negatives are cut afterwards. In "negative
    // input", cutting -0.2 before the conversion would give 0.75 for green, not 0.85.
    const struct {
        const char* name;
        double tint;
        PF_PixelFloat in;
        float r, g, b;
        float tol;  // 0: exact
    } cases[] = {
        {"full grey", -1.0, {1, 0.8f, 0.4f, 0.2f}, 0.4706f, 0.4706f, 0.4706f, 1e-3f},
        {"half grey", -0.5, {1, 0.8f, 0.4f, 0.2f}, 0.6353f, 0.4353f, 0.3353f, 1e-3f},
        {"doubled saturation", 1.0, {0.5f, 0.6f, 0.4f, 0.4f}, 0.7f, 0.3f, 0.3f, 1e-5f},
        {"red beyond 1", 1.0, {1, 1, 0, 0}, 1.5f, 0.0f, 0.0f, 1e-6f},
        {"negative input", 1.0, {1, -0.2f, 0.5f, 0.5f}, 0.0f, 0.85f, 0.85f, 1e-5f},
        {"grey unchanged", 3.0, {1, 0.3f, 0.3f, 0.3f}, 0.3f, 0.3f, 0.3f, 0},
        {"grey above 1 unchanged", 0.5, {1, 2.5f, 2.5f, 2.5f}, 2.5f, 2.5f, 2.5f, 0},
        {"tint 0 keeps colour", 0.0, {1, 0.9f, 1.7f, 0.1f}, 0.9f, 1.7f, 0.1f, 0},
        {"tint 0 cuts negatives", 0.0, {1, -0.3f, 0.6f, -0.0f}, 0.0f, 0.6f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        const PF_PixelFloat got = Tint(c.tint, c.in);
        EXPECT_EQ(got.alpha, c.in.alpha) << c.name;
        if (c.tol == 0) {
            EXPECT_EQ(got.red, c.r) << c.name;
            EXPECT_EQ(got.green, c.g) << c.name;
            EXPECT_EQ(got.blue, c.b) << c.name;
        } else {
            EXPECT_NEAR(got.red, c.r, c.tol) << c.name;
            EXPECT_NEAR(got.green, c.g, c.tol) << c.name;
            EXPECT_NEAR(got.blue, c.b, c.tol) << c.name;
        }
    }
}

TEST(Delegate, TransparentPixelIsLeftExactly) {
    for (double tint : {-1.0, 0.0, 2.0}) {
        const PF_PixelFloat in{0.0f, -0.4f, 7.0f, 0.25f};
        const PF_PixelFloat got = Tint(tint, in);
        // The byte comparison also shows that negative red stays as it is at alpha 0, although an
        // opaque pixel has it cut to 0.
        EXPECT_EQ(std::memcmp(&got, &in, sizeof in), 0) << tint;
    }
}

TEST(ColourSpace, HslOfGreyishPrimaryAndPastelColoursAndBack) {
    // Hue is a fraction of a full turn. For {0.8, 0.2, 0.6} it is (0.2 - 0.6) / 0.6 / 6 = -1/9,
    // which wraps to 8/9.
    const struct {
        float r, g, b;
        HSL want;
    } cases[] = {
        {0.6f, 0.4f, 0.4f, {0.0f, 0.2f, 0.5f}},        {1.0f, 0.0f, 0.0f, {0.0f, 1.0f, 0.5f}},
        {0.0f, 0.0f, 1.0f, {2.0f / 3.0f, 1.0f, 0.5f}}, {0.2f, 0.8f, 0.2f, {1.0f / 3.0f, 0.6f, 0.5f}},
        {0.8f, 0.2f, 0.6f, {8.0f / 9.0f, 0.6f, 0.5f}},  // blue above green wraps the hue
        {0.9f, 0.7f, 0.9f, {5.0f / 6.0f, 0.5f, 0.8f}},
    };
    for (const auto& c : cases) {
        const HSL got = rgb2hsl(c.r, c.g, c.b);
        EXPECT_NEAR(got.h, c.want.h, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(got.s, c.want.s, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(got.l, c.want.l, 1e-6f) << c.r << " " << c.g << " " << c.b;
        const RGB back = hsl2rgb(got.h, got.s, got.l);
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
    }
}
