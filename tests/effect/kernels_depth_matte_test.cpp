/*
 * Checks the conversions between byte and float pixels, the step that fills alpha from the colour
 * channels, and a set of small per-pixel matte kernels. The conversions and RGB2A_32 take their
 * worlds through a BoxBlurInfo and are run by RunGeneric, one call range over the rows. The matte
 * kernels get a source and a destination pixel from RunPixels and no settings. Expected values are
 * worked out by hand, including inputs outside [0, 1].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/kernels.h"
#include "support/world_pixels.h"
#include "support/padded_world.h"

using velmora_test::ByteWorld;
using velmora_test::FloatWorld;
using velmora_test::RunGeneric;
using velmora_test::RunPixels;

namespace {

// BoxBlurInfo serves here as a plain carrier for the two worlds and the channel. src may be null
// for a kernel that works on dst alone, as RGB2A_32 does.
BoxBlurInfo Worlds(PF_EffectWorld* src, PF_EffectWorld* dst, A_long channel = 0) {
    BoxBlurInfo info{};
    info.src = src;
    info.dst = dst;
    info.channel = channel;
    return info;
}

}  // namespace

TEST(DepthConversion, EveryByteSurvivesTheRoundTripInEveryChannel) {
    ByteWorld bytes(256, 2), back(256, 2);
    FloatWorld floats(256, 2);
    // Each channel passes through all 256 bytes in a row, in a different order. The casts wrap
    // modulo 256: at x = 200 green is 285 - 256 = 29, and at x = 0 blue is 170, then 84 in the
    // second row.
    for (A_long y = 0; y < 2; ++y)
        for (A_long x = 0; x < 256; ++x)
            bytes.at(x, y) = {static_cast<A_u_char>(x), static_cast<A_u_char>(255 - x),
                              static_cast<A_u_char>(x + 85),
                              static_cast<A_u_char>(x + 170 * (y + 1))};
    BoxBlurInfo in = Worlds(bytes.world(), floats.world());
    BoxBlurInfo out = Worlds(floats.world(), back.world());
    ASSERT_EQ(RunGeneric(Iterate8_to_32, &in, 2), A_Err_NONE);
    ASSERT_EQ(RunGeneric(Iterate32_to_8, &out, 2), A_Err_NONE);

    // The way back truncates, so a float slightly too small for byte b would come back as b - 1.
    // This shows that it happens for no byte.
    EXPECT_TRUE(back.SamePixels(bytes));
    EXPECT_EQ(floats.at(0, 0).alpha, 0.0f);
    EXPECT_EQ(floats.at(255, 0).alpha, 1.0f);
    EXPECT_EQ(floats.at(0, 0).red, 1.0f);
    // The byte is multiplied by the rounded float 1/255. Dividing by 255 instead may differ in the
    // last bit.
    EXPECT_EQ(floats.at(128, 0).alpha, 128 * (1.0f / 255.0f));
    EXPECT_TRUE(floats.PaddingIntact());
    EXPECT_TRUE(back.PaddingIntact());
}

TEST(DepthConversion, FloatToByteClampsAndTruncates) {
    // The scaled value is cut off, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.999 * 255 =
    // 254.745 gives 254. Not-a-number ends up at the upper limit.
    const struct {
        float in;
        A_u_char out;
    } cases[] = {{1.0f, 255},
                 {0.999f, 254},
                 {0.5f, 127},
                 {3.0f, 255},
                 {-1.0f, 0},
                 {NAN, 255},
                 {0.0f, 0},
                 {-0.0f, 0},
                 {INFINITY, 255},
                 {-INFINITY, 0},
                 {254.9f / 255.0f, 254}};
    const A_long n = sizeof(cases) / sizeof(cases[0]);
    FloatWorld src(n, 1);
    ByteWorld dst(n, 1);
    for (A_long x = 0; x < n; ++x)
        src.at(x, 0) = {cases[x].in, cases[x].in, cases[x].in, cases[x].in};
    BoxBlurInfo info = Worlds(src.world(), dst.world());
    ASSERT_EQ(RunGeneric(Iterate32_to_8, &info, 1), A_Err_NONE);
    for (A_long x = 0; x < n; ++x) {
        const PF_Pixel p = dst.at(x, 0);
        EXPECT_EQ(p.alpha, cases[x].out) << cases[x].in;
        EXPECT_EQ(p.red, cases[x].out) << cases[x].in;
        EXPECT_EQ(p.green, cases[x].out) << cases[x].in;
        EXPECT_EQ(p.blue, cases[x].out) << cases[x].in;
    }
    EXPECT_TRUE(dst.PaddingIntact());
}

TEST(RGB2A32, MergesOrPicksTheMatteIntoAlpha) {
    // White merges to 0.9999, not 1, because the weight is 0.3333. Channels 1 to 3 pick red, green
    // or blue, while 0 and 7 merge the three; the result is clamped and the old alpha plays no
    // part.
    const float merged = static_cast<float>(3.0 * 0.3333);
    const struct {
        A_long channel;
        PF_PixelFloat in;
        float alpha;
    } cases[] = {
        {0, {0.0f, 1.0f, 1.0f, 1.0f}, merged},  {7, {0.0f, 1.0f, 1.0f, 1.0f}, merged},
        {0, {0.5f, 0.0f, 0.0f, 0.0f}, 0.0f},    {0, {0.5f, 2.0f, 2.0f, 2.0f}, 1.0f},
        {1, {0.0f, 0.25f, 0.5f, 0.75f}, 0.25f}, {2, {0.0f, 0.25f, 1.4f, 0.75f}, 1.0f},
        {3, {0.9f, 0.25f, 0.5f, -0.75f}, 0.0f},
    };
    EXPECT_LT(merged, 1.0f);
    for (const auto& c : cases) {
        FloatWorld dst(3, 2);
        dst.Fill(c.in);
        BoxBlurInfo info = Worlds(nullptr, dst.world(), c.channel);
        ASSERT_EQ(RunGeneric(RGB2A_32, &info, 2), A_Err_NONE);
        for (A_long y = 0; y < 2; ++y)
            for (A_long x = 0; x < 3; ++x)
                ExpectPixel(dst.at(x, y), {c.alpha, c.in.red, c.in.green, c.in.blue}, "RGB2A_32",
                            velmora_test::kEqualPixels);
        EXPECT_TRUE(dst.PaddingIntact());
    }
}

// Each case: the kernel, the source pixel (if any), the destination before and after.
TEST(MatteKernels, AlphaOperations) {
    typedef PF_Err (*PixelFn)(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*);
    // MultBG scales the destination's alpha by one minus the source's, then clamps: 0.5 * (1 -
    // 0.25) = 0.375. Its colours pass through even outside [0, 1]. ViewMatte32 and RemoveAlpha32
    // multiply colour by alpha and set alpha to 1, so blue 2 at alpha 0.5 becomes 1.
    const struct {
        const char* name;
        PixelFn fn;
        PF_PixelFloat in, out, want;
    } cases[] = {
        {"MultBG opaque fg",
         MultBG,
         {1.0f, 0, 0, 0},
         {0.7f, 0.2f, 0.3f, 0.4f},
         {0.0f, 0.2f, 0.3f, 0.4f}},
        {"MultBG clear fg",
         MultBG,
         {0.0f, 0, 0, 0},
         {0.3f, 0.2f, 3.0f, -1.0f},
         {0.3f, 0.2f, 3.0f, -1.0f}},
        {"MultBG clamps high",
         MultBG,
         {0.0f, 0, 0, 0},
         {1.7f, 0.2f, 0.3f, 0.4f},
         {1.0f, 0.2f, 0.3f, 0.4f}},
        {"MultBG clamps low",
         MultBG,
         {0.0f, 0, 0, 0},
         {-0.2f, 0.2f, 0.3f, 0.4f},
         {0.0f, 0.2f, 0.3f, 0.4f}},
        {"MultBG partial",
         MultBG,
         {0.25f, 0, 0, 0},
         {0.5f, 0.2f, 0.3f, 0.4f},
         {0.375f, 0.2f, 0.3f, 0.4f}},
        {"Clamp32", Clamp32, {}, {-0.5f, 0.3f, 1.7f, NAN}, {0.0f, 0.3f, 1.0f, 1.0f}},
        {"ViewMatte32", ViewMatte32, {}, {0.5f, 1.0f, 0.4f, 2.0f}, {1.0f, 0.5f, 0.2f, 1.0f}},
        {"RemoveAlpha32", RemoveAlpha32, {}, {0.5f, 1.0f, 0.4f, 2.0f}, {1.0f, 0.5f, 0.2f, 1.0f}},
        {"MaxAlpha32", MaxAlpha32, {}, {0.0f, 0.3f, -0.2f, 5.0f}, {1.0f, 0.3f, -0.2f, 5.0f}},
    };
    for (const auto& c : cases) {
        FloatWorld src(2, 2), dst(2, 2);
        src.Fill(c.in);
        dst.Fill(c.out);
        ASSERT_EQ(RunPixels(c.fn, nullptr, &src, dst), PF_Err_NONE);
        for (A_long y = 0; y < 2; ++y)
            for (A_long x = 0; x < 2; ++x)
                ExpectPixel(dst.at(x, y), c.want, c.name, velmora_test::kEqualPixels);
        EXPECT_TRUE(dst.PaddingIntact()) << c.name;
    }
}
