/*
 * Checks the tone kernels: the gamma and gain step, the two luminance-driven bias kernels, and
 * three faster forms of the gamma step. RunTone runs a kernel over a uniform world and returns one
 * pixel, which is compared with hand-worked values. The faster forms are instead held against the
 * plain route on the same input: Gamma32Table against Gamma32, Gamma32To8 against Gamma32 followed
 * by Iterate32_to_8, and Gamma32TableRows against Gamma32Table. Their tables must be filled for a
 * tone before the kernel runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/kernels.h"
#include "support/padded_world.h"

using velmora_test::FloatWorld;
using velmora_test::RunPixels;

namespace {

typedef PF_Err (*PixelFn)(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*);

ToneInfo Tone(bool applyGamma, double gamma, double gain, double amount = 0.0) {
    ToneInfo t{};
    t.applyGamma = applyGamma;
    t.gamma = gamma;
    t.gain = gain;
    t.amount = amount;
    return t;
}

// Runs `fn` over a small padded world: in place when `fg` is null.
PF_PixelFloat RunTone(PixelFn fn, ToneInfo tone, const PF_PixelFloat* fg, PF_PixelFloat out) {
    FloatWorld src(3, 2), dst(3, 2);
    if (fg) src.Fill(*fg);
    dst.Fill(out);
    EXPECT_EQ(RunPixels(fn, &tone, fg ? &src : nullptr, dst), PF_Err_NONE);
    EXPECT_TRUE(dst.PaddingIntact());
    // The input is uniform, so the pixels must agree byte for byte, which lets the first one stand
    // for the whole world. memcmp also accepts equal not-a-number results, where == would fail.
    for (A_long y = 0; y < 2; ++y)
        for (A_long x = 0; x < 3; ++x)
            EXPECT_EQ(std::memcmp(&dst.at(x, y), &dst.at(0, 0), sizeof(PF_PixelFloat)), 0);
    return dst.at(0, 0);
}

void ExpectNear(const PF_PixelFloat& got, const PF_PixelFloat& want, float tol, const char* what) {
    EXPECT_NEAR(got.alpha, want.alpha, tol) << what;
    EXPECT_NEAR(got.red, want.red, tol) << what;
    EXPECT_NEAR(got.green, want.green, tol) << what;
    EXPECT_NEAR(got.blue, want.blue, tol) << what;
}

}  // namespace

TEST(Gamma32, PowerGainAndValueRules) {
    // Gain applies to colour and not to alpha: 0.6 * 2 = 1.2 while alpha stays 0.8. The power
    // applies to both. Alpha is clamped to [0, 1], but colour is just cut below 0, so 2 to the
    // power 2.222222 stays 4.666. Not-a-number in colour becomes 0.
    const struct {
        const char* name;
        ToneInfo tone;
        PF_PixelFloat in, want;
        float tol;  // 0: exact
    } cases[] = {
        {"copy", Tone(false, 2.2, 1.0), {0.5f, 0.25f, 3.0f, 0.75f}, {0.5f, 0.25f, 3.0f, 0.75f}, 0},
        {"copy cuts negatives",
         Tone(false, 2.2, 1.0),
         {1.5f, -0.25f, NAN, 0.0f},
         {1.0f, 0.0f, 0.0f, 0.0f},
         0},
        {"copy clamps alpha",
         Tone(false, 2.2, 1.0),
         {-0.5f, 1.0f, 1.0f, 1.0f},
         {0.0f, 1.0f, 1.0f, 1.0f},
         0},
        {"gain", Tone(false, 2.2, 2.0), {0.8f, 0.6f, -0.1f, 0.3f}, {0.8f, 1.2f, 0.0f, 0.6f}, 0},
        {"linearise",
         Tone(true, 2.222222, 1.0),
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0.214f, 0.214f, 0.214f, 0.214f},
         5e-4f},
        {"negative base",
         Tone(true, 2.222222, 1.0),
         {0.5f, -0.5f, 0.5f, 2.0f},
         {0.214f, 0.0f, 0.214f, 4.666f},
         5e-3f},
    };
    for (const auto& c : cases) {
        const PF_PixelFloat got = RunTone(Gamma32, c.tone, nullptr, c.in);
        if (c.tol == 0) {
            EXPECT_EQ(got.alpha, c.want.alpha) << c.name;
            EXPECT_EQ(got.red, c.want.red) << c.name;
            EXPECT_EQ(got.green, c.want.green) << c.name;
            EXPECT_EQ(got.blue, c.want.blue) << c.name;
        } else {
            ExpectNear(got, c.want, c.tol, c.name);
        }
    }
}

TEST(Gamma32, ExponentsAreNotExactReciprocals) {
    const PF_PixelFloat half{0.5f, 0.5f, 0.5f, 0.5f};
    const PF_PixelFloat linear = RunTone(Gamma32, Tone(true, 2.222222, 1.0), nullptr, half);
    // The two exponents multiply to about 1.0101, so the round trip gives 0.5 to that power, about
    // 0.497, and not 0.5. The check against 0.499 below holds that gap in place.
    const PF_PixelFloat back = RunTone(Gamma32, Tone(true, 0.45454545, 1.0), nullptr, linear);
    ExpectNear(linear, {0.214f, 0.214f, 0.214f, 0.214f}, 5e-4f, "to linear");
    ExpectNear(back, {0.497f, 0.497f, 0.497f, 0.497f}, 1e-3f, "back");
    EXPECT_LT(back.red, 0.499f);
    EXPECT_EQ(back.alpha, back.red);
}

TEST(Bias32, ScalesBackgroundAlphaByShapedLuminance) {
    const PF_PixelFloat white{1, 1, 1, 1}, black{1, 0, 0, 0}, grey{1, 0.5f, 0.5f, 0.5f},
        clear{0, 1, 1, 1};
    const PF_PixelFloat dark{1, -0.5f, -0.5f, -0.5f};
    // Green above 1 and blue below 0 show that the kernel leaves the background's colour alone,
    // without clamping it.
    const PF_PixelFloat bg{0.4f, 0.3f, 2.0f, -0.1f};
    // A transparent foreground is a case of its own and keeps 0.4, although luminance times alpha
    // would be 0. Otherwise amount blends between keeping and scaling: black at amount 0.5 gives
    // 0.4 * 0.5 = 0.2. Half-transparent cyan gives (0.7152 + 0.0722) * 0.5 * 0.4 = 0.15748.
    const struct {
        const char* name;
        ToneInfo tone;
        PF_PixelFloat fg;
        float alpha;
    } cases[] = {
        {"transparent fg", Tone(false, 1, 1, 1.0), clear, 0.4f},
        {"amount 0", Tone(true, 2.2, 3.0, 0.0), grey, 0.4f},
        {"white keeps", Tone(false, 1, 1, 1.0), white, 0.4f},
        {"black clears", Tone(false, 1, 1, 1.0), black, 0.0f},
        {"grey halves", Tone(false, 1, 1, 1.0), grey, 0.2f},
        {"gain is not clamped", Tone(false, 1, 3.0, 1.0), white, 1.2f},
        {"negative luminance to a power is 0", Tone(true, 2.2, 1.0, 1.0), dark, 0.0f},
        {"half amount on black", Tone(false, 1, 1, 0.5), black, 0.2f},
        // Coloured pixels: luminance 0.2126 R + 0.7152 G + 0.0722 B, times
        // alpha, times the background's alpha 0.4.
        {"red", Tone(false, 1, 1, 1.0), {1, 1, 0, 0}, 0.08504f},
        {"green", Tone(false, 1, 1, 1.0), {1, 0, 1, 0}, 0.28608f},
        {"blue", Tone(false, 1, 1, 1.0), {1, 0, 0, 1}, 0.02888f},
        {"orange", Tone(false, 1, 1, 1.0), {1, 1, 0.5f, 0}, 0.22808f},
        {"half-transparent cyan", Tone(false, 1, 1, 1.0), {0.5f, 0, 1, 1}, 0.15748f},
    };
    for (const auto& c : cases) {
        const PF_PixelFloat got = RunTone(Bias32, c.tone, &c.fg, bg);
        EXPECT_FLOAT_EQ(got.alpha, c.alpha) << c.name;
        EXPECT_EQ(got.red, bg.red) << c.name;
        EXPECT_EQ(got.green, bg.green) << c.name;
        EXPECT_EQ(got.blue, bg.blue) << c.name;
    }
}

TEST(Bias32Matte, GreyMatteOnWhite) {
    const PF_PixelFloat white{1, 1, 1, 1};
    // Amount is 0.5 on white, so the colour is 0.5 plus half of luminance times alpha: grey gives
    // 0.5 + 0.25 = 0.75. Unlike in Bias32, a transparent pixel is not left alone; it counts as 0
    // and gives 0.5.
    const struct {
        const char* name;
        PF_PixelFloat fg;
        float colour;
    } cases[] = {
        {"opaque grey", {1, 0.5f, 0.5f, 0.5f}, 0.75f},
        {"transparent", {0, 0.5f, 0.5f, 0.5f}, 0.5f},
        {"opaque white", {1, 1, 1, 1}, 1.0f},
        // Half of white plus half the luminance 0.2126 R + 0.7152 G + 0.0722 B.
        {"opaque red", {1, 1, 0, 0}, 0.6063f},
        {"opaque magenta", {1, 1, 0, 1}, 0.6424f},
    };
    for (const auto& c : cases) {
        const PF_PixelFloat got = RunTone(Bias32Matte, Tone(false, 1, 1, 0.5), &c.fg, white);
        EXPECT_EQ(got.alpha, 1.0f) << c.name;
        EXPECT_FLOAT_EQ(got.red, c.colour) << c.name;
        EXPECT_FLOAT_EQ(got.green, c.colour) << c.name;
        EXPECT_FLOAT_EQ(got.blue, c.colour) << c.name;
    }
    // A transparent pixel still goes through the power step: 0 to a power is 0.
    const PF_PixelFloat clear{0, 1, 1, 1};
    EXPECT_FLOAT_EQ(RunTone(Bias32Matte, Tone(true, 2.2, 1, 1.0), &clear, white).red, 0.0f);
}

// The table kernel is Gamma32 to the bit, on every value a byte becomes and
// on floats that are none of them: their neighbours, values outside [0, 1],
// signed zeros, infinities and not-a-number.
TEST(Gamma32Table, EqualsGamma32ForBytesAndEverythingElse) {
    std::vector<float> values;
    for (int b = 0; b < 256; ++b) {
        // The factor is the rounded float 1/255, as in the byte-to-float conversion. Dividing by
        // 255 could miss the exact float that a byte becomes.
        const float v = static_cast<float>(b) * (1.0f / 255.0f);
        values.push_back(v);
        values.push_back(std::nextafter(v, 2.0f));
        values.push_back(std::nextafter(v, -1.0f));
    }
    for (float v : {-0.0f, -0.5f, 1.5f, 3.0f, 1e-30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        values.push_back(v);
    const ToneInfo tones[] = {Tone(true, 2.222222, 1.0), Tone(true, 0.45454545, 1.0),
                              Tone(true, 2.222222, 1.7), Tone(false, 2.222222, 0.5),
                              Tone(true, 2.222222, -1.0)};
    const auto byteValue = [](int b) { return static_cast<float>(b) * (1.0f / 255.0f); };
    for (const ToneInfo& tone : tones) {
        GammaTableInfo table;
        FillGammaTable(tone, &table);
        // Pixels of byte values only, as 8-bit layers are, and with one
        // channel that is not.
        for (int b = 0; b < 256; ++b)
            for (int other = 0; other < 5; ++other) {
                // 7 and 13 are odd, so b * 7 and b * 13 modulo 256 also pass through all the byte
                // values once. The four channels thus cover the whole table in different mixes.
                PF_PixelFloat in{byteValue(b), byteValue(255 - b), byteValue(b * 7 % 256),
                                 byteValue(b * 13 % 256)};
                // other picks the channel to move one float step up, off its byte value. At 4 the
                // pixel is left with byte values throughout.
                if (other < 4) (&in.alpha)[other] = std::nextafter((&in.alpha)[other], 2.0f);
                PF_PixelFloat in1 = in, in2 = in, want{}, got{};
                ToneInfo plain = tone;
                ASSERT_EQ(Gamma32(&plain, 0, 0, &in1, &want), PF_Err_NONE);
                ASSERT_EQ(Gamma32Table(&table, 0, 0, &in2, &got), PF_Err_NONE);
                // Comparing bytes tells -0 from +0 and lets equal not-a-number patterns match,
                // neither of which == would do.
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << "byte " << b << " channel off " << other << " gamma " << tone.gamma << " gain "
                    << tone.gain;
            }
        for (size_t i = 0; i < values.size(); ++i) {
            // Each channel meets a different value.
            const PF_PixelFloat in{values[i], values[(i + 1) % values.size()],
                                   values[(i + 2) % values.size()], values[(i + 3) % values.size()]};
            PF_PixelFloat in1 = in, in2 = in, want{}, got{};
            ToneInfo plain = tone;
            ASSERT_EQ(Gamma32(&plain, 0, 0, &in1, &want), PF_Err_NONE);
            ASSERT_EQ(Gamma32Table(&table, 0, 0, &in2, &got), PF_Err_NONE);
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << "value " << values[i] << " gamma " << tone.gamma << " gain " << tone.gain;
        }
    }
}

// The one closing pass makes every byte that Gamma32 and then Iterate32_to_8
// make: on a sweep of all of [0, 1], on every float around each byte's
// threshold and its guard, on 0, 1 and what lies outside [0, 1]. Tones the
// table is not laid for go the two kernels' way.
TEST(Gamma32To8, EqualsGamma32ThenIterate32To8) {
    // tableUsable is the expected choice of FillGammaBytes, so the test covers the table and the
    // two-kernel route, and notices if a tone moves from one to the other.
    const struct {
        ToneInfo tone;
        bool tableUsable;
    } cases[] = {{Tone(true, 0.45454545, 1.0), true},
                 {Tone(true, 2.222222, 1.0), false},  // thresholds too close near 1
                 {Tone(false, 1.0, 1.0), true},
                 {Tone(true, 0.45454545, 1.7), false}};
    // For floats from 0 up, the order of the bit patterns is the order of the values. Adding 1 to
    // the pattern therefore gives the next float.
    const auto bitsOf = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    const auto floatOf = [](std::uint32_t u) {
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    };
    for (const auto& c : cases) {
        GammaBytesInfo info{};
        FillGammaBytes(c.tone, &info);
        ASSERT_EQ(info.tableUsable != 0, c.tableUsable)
            << "gamma " << c.tone.gamma << " gain " << c.tone.gain;
        std::vector<float> values;
        // The sweep steps through bit patterns, not values, which gives about 260,000 floats,
        // closely spaced near 0. The step is odd so that the lowest bits vary too.
        for (std::uint32_t u = 0; u <= bitsOf(1.0f); u += 4099) values.push_back(floatOf(u));
        if (info.tableUsable) {
            for (int j = 0; j < kGammaByteBuckets; ++j) {
                const std::uint32_t t = info.threshold[j];
                // Buckets whose threshold lies above 1 or repeats the one before are skipped.
                // Around the others, the values run one float at a time to four guard widths on
                // both sides.
                if (t > bitsOf(1.0f) || (j > 0 && t == info.threshold[j - 1])) continue;
                for (std::int32_t k = -4 * kGammaByteGuard; k <= 4 * kGammaByteGuard; ++k)
                    values.push_back(floatOf(t + k));
            }
        }
        for (float v :
             {0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 1e-45f,
              1e-30f, -1e-30f, -0.5f, 1.5f, 3.0f, std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            values.push_back(v);
        // Each channel of a pixel meets a different value; four rows.
        const A_long width = static_cast<A_long>((values.size() + 3) / 4);
        FloatWorld src(width, 4), raised(width, 4);
        for (A_long y = 0; y < 4; ++y)
            for (A_long x = 0; x < width; ++x) {
                float* p = &src.at(x, y).alpha;
                // Row y starts y places further on in the list, so a value changes channel from
                // row to row: value 5 sits in channel 1 in row 0, then 0, 3 and 2. The modulo
                // fills the last pixels from the start of the list.
                for (int ch = 0; ch < 4; ++ch)
                    p[ch] = values[(static_cast<size_t>(x) * 4 + ch + y) % values.size()];
            }
        velmora_test::ByteWorld want(width, 4), got(width, 4);
        ToneInfo tone = c.tone;
        // The expected bytes take the long way, through the float world raised. Gamma32To8 then
        // reads src, which still holds the input because Gamma32 wrote to another world.
        ASSERT_EQ(RunPixels(Gamma32, &tone, &src, raised), PF_Err_NONE);
        BoxBlurInfo convert{};
        convert.src = raised.world();
        convert.dst = want.world();
        ASSERT_EQ(velmora_test::RunGeneric(Iterate32_to_8, &convert, 4), A_Err_NONE);
        info.src = src.world();
        info.dst = got.world();
        ASSERT_EQ(velmora_test::RunGeneric(Gamma32To8, &info, 4), A_Err_NONE);
        EXPECT_TRUE(got.PaddingIntact());
        for (A_long y = 0; y < 4; ++y)
            for (A_long x = 0; x < width; ++x) {
                const PF_Pixel& w = want.at(x, y);
                const PF_Pixel& g = got.at(x, y);
                ASSERT_TRUE(w.alpha == g.alpha && w.red == g.red && w.green == g.green &&
                            w.blue == g.blue)
                    << "pixel " << x << "," << y << " alpha " << src.at(x, y).alpha << " red "
                    << src.at(x, y).red << " green " << src.at(x, y).green << " blue "
                    << src.at(x, y).blue << " gamma " << c.tone.gamma;
            }
    }
}

// The row kernel writes what the pixel kernel writes, in place and from
// another world, over the narrower world's width, and nothing past it.
TEST(Gamma32TableRows, EveryRowIsGamma32TablesPixels) {
    const auto byteValue = [](int b) { return static_cast<float>(b) * (1.0f / 255.0f); };
    for (bool inPlace : {true, false}) {
        const A_long width = 37, height = 5;
        // The destination is three pixels narrower than the source, so a kernel that went by the
        // source's width would run into the destination's padding.
        FloatWorld src(width, height), want(width - 3, height), got(width - 3, height);
        for (A_long y = 0; y < height; ++y)
            for (A_long x = 0; x < width; ++x) {
                const int b = static_cast<int>((x * 7 + y * 31) % 256);
                // Byte values, and every third pixel a value that is none.
                const float off = x % 3 == 0 ? std::nextafter(byteValue(b), 2.0f) : byteValue(b);
                src.at(x, y) = {byteValue(255 - b), off, byteValue(b / 2),
                                x == 5 ? -0.25f : byteValue(b)};
            }
        // In place, got is both source and destination, so it is first filled with the input. src
        // keeps an untouched copy, from which the expected pixels are worked out in both rounds.
        FloatWorld* from = inPlace ? &got : &src;
        if (inPlace)
            for (A_long y = 0; y < height; ++y)
                for (A_long x = 0; x < width - 3; ++x) got.at(x, y) = src.at(x, y);
        GammaTableRowsInfo rows;
        FillGammaTable(Tone(true, 2.222222, 1.7), &rows.table);
        rows.src = from->world();
        rows.dst = got.world();
        rows.width = width - 3;
        for (A_long y = 0; y < height; ++y)
            for (A_long x = 0; x < width - 3; ++x) {
                PF_PixelFloat in = src.at(x, y);
                // The same table serves both kernels, so a difference can come from the row
                // handling but not from the table's contents.
                ASSERT_EQ(Gamma32Table(&rows.table, x, y, &in, &want.at(x, y)), PF_Err_NONE);
            }
        ASSERT_EQ(velmora_test::RunGeneric(Gamma32TableRows, &rows, height), A_Err_NONE);
        EXPECT_TRUE(got.SamePixels(want)) << (inPlace ? "in place" : "between two worlds");
        EXPECT_TRUE(got.PaddingIntact());
    }
}
