/*
 * Runs four box-blur passes over small padded float worlds and checks the pixels they write and
 * the padding around them. Pass puts two worlds into a copy of the settings and asks for one run
 * per row or column, while RunWorld lets one test body index a run the same way in either
 * direction. The early tests use hand-worked windows and later ones random pixels. The bit-for-bit
 * test compares against ReferencePass, which slides the same window through the sample functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/kernels.h"
#include "support/padded_world.h"

using velmora_test::FloatWorld;
using velmora_test::RunGeneric;

namespace {

typedef A_Err (*GenericFn)(void*, A_long, A_long, A_long);

bool Horizontal(GenericFn fn) { return fn == BoxW || fn == Box_W_RGBA_32; }

// One pass of `fn` over the whole of src into dst.
void Pass(GenericFn fn, BoxBlurInfo info, FloatWorld& src, FloatWorld& dst) {
    info.src = src.world();
    info.dst = dst.world();
    // A horizontal pass has one run per row and a vertical one a run per column. A failed ASSERT
    // leaves Pass, not the test that called it, so the caller still goes on to its own checks.
    ASSERT_EQ(RunGeneric(fn, &info, Horizontal(fn) ? src.height() : src.width()), A_Err_NONE);
}

BoxBlurInfo Info(A_long radius, bool mirror, bool readAlpha, bool writeAlpha, A_long channel = 0) {
    BoxBlurInfo info{};
    info.radius = radius;
    info.mirrorEdges = mirror;
    info.readAlpha = readAlpha;
    info.writeAlpha = writeAlpha;
    info.channel = channel;
    return info;
}

// A run of n pixels along the pass direction of `fn`, one pixel across.
struct RunWorld {
    // Members are built in the order they are declared, world before horizontal, so the world's
    // size has to come from Horizontal(fn) and not from the member, which is not set yet.
    RunWorld(GenericFn fn, A_long n)
        : world(Horizontal(fn) ? n : 1, Horizontal(fn) ? 1 : n), horizontal(Horizontal(fn)) {}
    PF_PixelFloat& operator[](A_long p) { return horizontal ? world.at(p, 0) : world.at(0, p); }
    FloatWorld world;
    bool horizontal;
};

float Uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

void FillRandom(FloatWorld& w, std::mt19937& rng) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x)
            w.at(x, y) = {Uniform(rng, -0.5f, 1.5f), Uniform(rng, -0.5f, 2.5f),
                          Uniform(rng, -1.0f, 1.0f), Uniform(rng, 0.0f, 4.0f)};
}

// c counts 0 alpha, 1 red, 2 green, 3 blue. This needs the four floats to lie side by side in that
// order.
float& Channel(PF_PixelFloat& p, int c) { return (&p.alpha)[c]; }

// Not-a-number fails both comparisons and comes out as 1.
float Clamp01(float v) { return v <= 0.0f ? 0.0f : (v < 1.0f ? v : 1.0f); }

// The pass rules evaluated literally from the sample functions, one output
// position at a time.
void ReferencePass(GenericFn fn, const BoxBlurInfo& info, FloatWorld& src, FloatWorld& dst) {
    const bool horizontal = Horizontal(fn);
    const bool pixelPass = fn == Box_W_RGBA_32 || fn == Box_H_RGBA_32;
    const A_long runs = horizontal ? src.height() : src.width();
    const A_long n = horizontal ? src.width() : src.height();
    const A_long r = info.radius;
    // The radius goes through float, the division is done in double and the result is narrowed
    // once. Radius 2 gives 1 / 5, or 0.2f. Rounding in another order could move the last bit.
    const float norm =
        static_cast<float>(1.0 / (2.0 * static_cast<double>(static_cast<float>(r)) + 1.0));
    // writeAlpha picks alpha (0) or red (1), and for BoxW a channel other than 0 overrides it. The
    // value indexes into the pixel, so info.channel must be 0 to 3 here.
    int written = info.writeAlpha ? 0 : 1;
    if (fn == BoxW && info.channel != 0) written = info.channel;
    for (A_long i = 0; i < runs; ++i) {
        auto at = [&](A_long p) -> PF_PixelFloat& {
            return horizontal ? dst.at(p, i) : dst.at(i, p);
        };
        if (pixelPass) {
            auto sample = [&](A_long k) {
                return horizontal ? SampleLegalPix_W_RGBA_32(k, i, src.world())
                                  : SampleLegalPix_H_RGBA_32(i, k, src.world());
            };
            float sum[4] = {0, 0, 0, 0};
            for (A_long k = -r; k <= r; ++k) {
                PF_PixelFloat s = sample(k);
                for (int c = 0; c < 4; ++c) sum[c] = sum[c] + Channel(s, c);
            }
            for (A_long p = 0; p < n; ++p) {
                for (int c = 0; c < 4; ++c) Channel(at(p), c) = sum[c] * norm;
                at(p).alpha = Clamp01(at(p).alpha);
                PF_PixelFloat in = sample(p + r + 1), out = sample(p - r);
                // Moving on from p brings in p + r + 1 and drops p - r: with r = 2, the window 0
                // to 4 becomes 1 to 5. Float addition is not associative, so adding before
                // subtracting is part of the rule being compared.
                for (int c = 0; c < 4; ++c) sum[c] = (sum[c] + Channel(in, c)) - Channel(out, c);
            }
        } else {
            auto sample = [&](A_long k) {
                return horizontal
                           ? SampleLegalPixW32(k, i, src.world(), info.mirrorEdges, info.readAlpha)
                           : SampleLegalPixH32(i, k, src.world(), info.mirrorEdges, info.readAlpha);
            };
            float sum = 0;
            for (A_long k = -r; k <= r; ++k) sum = sum + sample(k);
            for (A_long p = 0; p < n; ++p) {
                Channel(at(p), written) = sum * norm;
                sum = (sum + sample(p + r + 1)) - sample(p - r);
            }
        }
    }
}

const GenericFn kAllPasses[] = {BoxW, BoxH, Box_W_RGBA_32, Box_H_RGBA_32};
const GenericFn kChannelPasses[] = {BoxW, BoxH};

}  // namespace

TEST(MirroredRepeat, FoldsWithRepeatedEdgeAndPeriodTwoN) {
    // The list starts at k = -3, hence the k + 3 in the lookup. The edge is repeated: -1 and 0
    // both give 0, and 4 and 5 both give 4.
    const A_long expected[] = {2, 1, 0, 0, 1, 2, 3, 4, 4, 3, 2};
    for (A_long k = -3; k <= 7; ++k) EXPECT_EQ(mirrored_repeat(k, 5), expected[k + 3]) << "k=" << k;

    for (A_long n : {1, 2, 5, 8})
        for (A_long k = -3 * n; k <= 3 * n; ++k) {
            const A_long j = mirrored_repeat(k, n);
            EXPECT_TRUE(j >= 0 && j < n) << n << " " << k;
            EXPECT_EQ(mirrored_repeat(k + 2 * n, n), j) << n << " " << k;
            EXPECT_EQ(mirrored_repeat(k - 6 * n, n), j) << n << " " << k;
        }
}

TEST(BoxChannelPass, WindowExamplesWithAndWithoutFolding) {
    // With radius 2, a folded window meets the single 1 once at each position: position 4 reads 2,
    // 3, 4, 4, 3. Without folding, samples past the edge count as 0, so position 0 averages three
    // ones out of five, 0.6.
    struct Case {
        bool mirror;
        float in[5];
        float out[5];
    } cases[] = {
        {true, {0, 0, 1, 0, 0}, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
        {false, {1, 1, 1, 1, 1}, {0.6f, 0.8f, 1.0f, 0.8f, 0.6f}},
    };
    for (GenericFn fn : kChannelPasses)
        for (const Case& c : cases) {
            RunWorld src(fn, 5), dst(fn, 5);
            for (int p = 0; p < 5; ++p) src[p].alpha = c.in[p];
            Pass(fn, Info(2, c.mirror, true, true), src.world, dst.world);
            for (int p = 0; p < 5; ++p)
                EXPECT_EQ(dst[p].alpha, c.out[p]) << "mirror=" << c.mirror << " p=" << p;
            EXPECT_TRUE(dst.world.PaddingIntact());
        }
}

TEST(BoxChannelPass, SamplesAreClampedBeforeAveraging) {
    // Clamping after the average would show. Without folding, the window at position 1 holds 0,
    // 1.5, -0.5, 0.25 and 2, which average 0.65 raw but 0.45 once clamped.
    const float raw[] = {1.5f, -0.5f, 0.25f, 2.0f, -1.0f, 0.75f, NAN};
    const float clamped[] = {1.0f, 0.0f, 0.25f, 1.0f, 0.0f, 0.75f, 1.0f};
    for (GenericFn fn : kChannelPasses)
        for (bool mirror : {true, false}) {
            RunWorld a(fn, 7), b(fn, 7), outA(fn, 7), outB(fn, 7);
            for (int p = 0; p < 7; ++p) {
                a[p].red = raw[p];
                b[p].red = clamped[p];
            }
            Pass(fn, Info(2, mirror, false, true), a.world, outA.world);
            Pass(fn, Info(2, mirror, false, true), b.world, outB.world);
            EXPECT_TRUE(outA.world.SamePixels(outB.world)) << "mirror=" << mirror;
        }
}

TEST(BoxPass, DegenerateWindowsReturnTheSample) {
    // Radius 0 over a run, and radius 3 over a run of one pixel whose every
    // index folds onto it: both give the sample itself, up to float rounding.
    struct Case {
        A_long n, radius;
    } cases[] = {{6, 0}, {1, 3}};
    std::mt19937 rng(7);
    for (GenericFn fn : kAllPasses)
        for (const Case& c : cases) {
            RunWorld src(fn, c.n), dst(fn, c.n);
            FillRandom(src.world, rng);
            Pass(fn, Info(c.radius, true, true, true), src.world, dst.world);
            for (A_long p = 0; p < c.n; ++p) {
                const float expected = Clamp01(src[p].alpha);
                EXPECT_NEAR(dst[p].alpha, expected, 1e-6f)
                    << "n=" << c.n << " r=" << c.radius << " p=" << p;
                // The channel passes are set to write alpha here, so blue is checked for the RGBA
                // passes alone. It ranges up to 4, hence the wider tolerance.
                if (fn == Box_W_RGBA_32 || fn == Box_H_RGBA_32) {
                    EXPECT_NEAR(dst[p].blue, src[p].blue, 4e-6f);
                }
            }
            EXPECT_TRUE(dst.world.PaddingIntact());
        }
}

TEST(BoxPixelPass, ColourIsNotClampedButAlphaIs) {
    for (GenericFn fn : {Box_W_RGBA_32, Box_H_RGBA_32}) {
        RunWorld src(fn, 9), dst(fn, 9);
        for (int p = 0; p < 9; ++p) src[p] = {1.5f, 2.0f, -0.25f, 0.5f};
        // The flags are all false, yet a constant world must come out constant. If the three
        // samples before position 0 counted as 0, red there would be 2 * 4 / 7, about 1.14.
        Pass(fn, Info(3, false, false, false), src.world, dst.world);
        for (int p = 0; p < 9; ++p) {
            EXPECT_EQ(dst[p].alpha, 1.0f);
            EXPECT_NEAR(dst[p].red, 2.0f, 1e-6f);
            EXPECT_NEAR(dst[p].green, -0.25f, 1e-6f);
            EXPECT_NEAR(dst[p].blue, 0.5f, 1e-6f);
        }
        EXPECT_TRUE(dst.world.PaddingIntact());
    }
}

TEST(BoxChannelPass, WritesOnlyTheChosenChannel) {
    // BoxW follows writeAlpha for channel 0, takes channels 1 to 3 as given, and writes nothing
    // for 4 or -1. BoxH ignores channel, so channel 3 with writeAlpha true still writes alpha.
    struct Case {
        GenericFn fn;
        A_long channel;
        bool writeAlpha;
        int written;  // -1: nothing
    } cases[] = {
        {BoxW, 0, true, 0},    {BoxW, 0, false, 1}, {BoxW, 1, true, 1},
        {BoxW, 2, false, 2},   {BoxW, 3, true, 3},  {BoxW, 4, true, -1},
        {BoxW, -1, false, -1}, {BoxH, 3, true, 0},  {BoxH, 2, false, 1},
    };
    PF_PixelFloat before{0.125f, 0.25f, 0.375f, 0.5f};
    for (const Case& c : cases) {
        RunWorld src(c.fn, 6), dst(c.fn, 6);
        for (int p = 0; p < 6; ++p) src[p].alpha = 1.0f;
        dst.world.Fill(before);
        Pass(c.fn, Info(1, true, true, c.writeAlpha, c.channel), src.world, dst.world);
        for (int p = 0; p < 6; ++p)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(Channel(dst[p], ch), ch == c.written ? 1.0f : Channel(before, ch))
                    << "channel=" << c.channel << " ch=" << ch;
        EXPECT_TRUE(dst.world.PaddingIntact());
    }
}

TEST(BoxChannelPass, InPlaceEqualsSeparateWorlds) {
    std::mt19937 rng(11);
    for (GenericFn fn : kChannelPasses)
        for (bool readAlpha : {true, false}) {
            FloatWorld shared(13, 9), src(13, 9), dst(13, 9);
            FillRandom(shared, rng);
            for (A_long y = 0; y < 9; ++y)
                for (A_long x = 0; x < 13; ++x) src.at(x, y) = dst.at(x, y) = shared.at(x, y);
            // writeAlpha is the opposite of readAlpha, so the pass reads one channel and writes
            // another. That is what lets source and destination be the same world: no write
            // changes a sample still to be read.
            const BoxBlurInfo info = Info(4, true, readAlpha, !readAlpha);
            Pass(fn, info, shared, shared);
            Pass(fn, info, src, dst);
            EXPECT_TRUE(shared.SamePixels(dst)) << "readAlpha=" << readAlpha;
            EXPECT_TRUE(shared.PaddingIntact());
        }
}

// The pointer-walking passes against the literal rules, bit for bit, on
// padded worlds, for radii below, near and far beyond the run length.
TEST(BoxPass, EqualsTheSampleRulesBitForBit) {
    std::mt19937 rng(2024);
    const A_long radii[] = {0, 1, 2, 5, 8, 11, 12, 30, 61};
    for (GenericFn fn : kAllPasses)
        for (A_long r : radii)
            for (bool mirror : {true, false}) {
                const bool pixelPass = fn == Box_W_RGBA_32 || fn == Box_H_RGBA_32;
                if (pixelPass && !mirror) continue;
                // Different row padding in source and destination: each is
                // addressed with its own rowbytes.
                FloatWorld src(12, 7), got(12, 7, 80), want(12, 7, 80);
                FillRandom(src, rng);
                FillRandom(got, rng);
                for (A_long y = 0; y < 7; ++y)
                    for (A_long x = 0; x < 12; ++x) want.at(x, y) = got.at(x, y);
                // Deriving the settings from the radius mixes the cases: r = 11 clears both flags
                // and sends BoxW to channel 3, while r = 12 sets both with channel 0. r % 4 stays
                // within the indices ReferencePass can use.
                BoxBlurInfo info = Info(r, mirror, r % 2 == 0, r % 3 == 0, fn == BoxW ? r % 4 : 0);
                Pass(fn, info, src, got);
                info.src = src.world();
                info.dst = want.world();
                ReferencePass(fn, info, src, want);
                EXPECT_TRUE(got.SamePixels(want))
                    << "r=" << r << " mirror=" << mirror << " horizontal=" << Horizontal(fn)
                    << " pixel=" << pixelPass;
                EXPECT_TRUE(got.PaddingIntact());
                EXPECT_TRUE(src.PaddingIntact());
            }
}

TEST(BoxPass, EmptyRunTouchesNothing) {
    for (GenericFn fn : kAllPasses) {
        FloatWorld src(0, 0), dst(0, 0);
        BoxBlurInfo info = Info(3, true, true, true);
        info.src = src.world();
        info.dst = dst.world();
        // The kernel is called directly for one run of length 0. Pass would take its count from a
        // height or width of 0 and so ask for no run.
        EXPECT_EQ(fn(&info, 0, 0, 1), A_Err_NONE);
        EXPECT_TRUE(dst.PaddingIntact());
    }
}
