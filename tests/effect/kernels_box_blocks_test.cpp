// The block kernels against the per-run kernels, byte for byte, for every
// instruction set this processor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "support/padded_world.h"

using velmora_test::FloatWorld;
using velmora_test::RunGeneric;

namespace {

// Runs blurs through two sets of kernels and demands the same result from both. Each case fills
// worlds with random pixels from a fixed seed, has a per-run kernel produce the wanted output,
// then has a block kernel write to a copy of the same starting destination. Comparing whole
// destinations also catches writes to a channel, pixel or padding that should have stayed as it
// was. The parameterized tests take an index into the table of kernel sets and are skipped where
// the processor lacks the instructions. The last test checks which set is picked as the widest.
struct Case {
    A_long width, height, radius;
};

// Sizes that are and are not whole blocks (16 rows, 32 columns, 4 and 8
// lanes), runs shorter than a vector, one pixel, radius 0 and radii longer
// than the run.
const Case kCases[] = {
    {1, 1, 0},   {1, 1, 3},    {5, 5, 2},    {3, 40, 1},   {40, 3, 1},    {7, 19, 0},  {33, 17, 5},
    {32, 16, 4}, {64, 48, 12}, {70, 35, 50}, {9, 100, 61}, {100, 2, 200}, {47, 21, 9}, {8, 8, 7},
};

// Indexes the pixel as four adjacent floats starting at alpha, so 0 is alpha and 1 is red. c must
// stay within 0 to 3.
float& Channel(PF_PixelFloat& p, int c) { return (&p.alpha)[c]; }

// Values inside and outside [0, 1], and some that are not numbers.
void FillRandom(FloatWorld& w, std::mt19937& rng) {
    // About one sample in 61 becomes a NaN. A blur that keeps a running sum carries a NaN along
    // the run, so a different order of additions or subtractions can show in where NaNs end up.
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x)
            for (int c = 0; c < 4; ++c)
                Channel(w.at(x, y), c) = rng() % 61 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                         : value(rng);
}

// Goes pixel by pixel because the two worlds may have different row strides. Padding is not
// copied, and the target must be at least as large as the source.
void Copy(const FloatWorld& from, FloatWorld& to) {
    for (A_long y = 0; y < from.height(); ++y)
        for (A_long x = 0; x < from.width(); ++x) to.at(x, y) = from.at(x, y);
}

// A plane of floats with a guard on either side.
struct Plane {
    // Every sample starts as the mark, guards included. A 5 by 5 plane holds 25 + 128 = 153
    // floats, with the plane itself at indexes 64 to 88.
    Plane(A_long width, A_long height)
        : width(width), samples(static_cast<size_t>(width) * height + 2 * kGuard, kMark) {}
    // The rows lie end to end, so the width doubles as the stride. The grid points into the vector
    // and is valid only while this Plane lives.
    SampleGrid grid() { return FloatPlane(samples.data() + kGuard, width); }
    float& at(A_long x, A_long y) { return samples[kGuard + static_cast<size_t>(y) * width + x]; }
    // Walks both guards at once, index i from the front and its mirror from the back. A NaN
    // written there is noticed too, since NaN compares unequal to the mark.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (samples[i] != kMark || samples[samples.size() - 1 - i] != kMark) return false;
        return true;
    }
    static constexpr size_t kGuard = 64;
    static constexpr float kMark = 12345.0f;
    A_long width;
    std::vector<float> samples;
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct KernelSetTest : ::testing::TestWithParam<int> {
    const BoxBlockKernels& set() const { return BoxBlockKernelSet(GetParam()); }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all, so instructions this
        // processor lacks are never executed.
        if (!BoxBlockKernelsRunHere(set()))
            GTEST_SKIP() << set().name << " does not run on this processor";
    }
    // Vertical passes divide the columns into blocks and horizontal ones the rows. The 33 by 17
    // case leaves one column or one row beyond a whole block, so the short last block is exercised
    // in both directions.
    A_long Blocks(bool vertical, A_long width, A_long height) const {
        return vertical ? BoxBlocks(width, kBoxBlockColumns) : BoxBlocks(height, kBoxBlockRows);
    }
};

std::string Describe(const Case& c, bool vertical, bool mirror) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) +
           " r=" + std::to_string(c.radius) + (vertical ? " vertical" : " horizontal") +
           (mirror ? " folded" : " zero edges");
}

// Every channel selection of BoxW and BoxH, in place and between two worlds.
TEST_P(KernelSetTest, SingleChannelBlocksEqualThePerRunKernels) {
    std::mt19937 rng(33);
    struct Selection {
        A_Boolean readAlpha, writeAlpha;
        A_long channel;
    };
    // Channels 4 and -1 lie outside a pixel. Horizontally they select nothing to write; vertical
    // passes ignore the channel and go by writeAlpha alone.
    const Selection selections[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 1},
                                    {0, 0, 2}, {1, 0, 3}, {0, 1, 4}, {1, 1, -1}};
    for (const Case& c : kCases)
        for (bool vertical : {false, true})
            for (bool mirror : {true, false})
                for (const Selection& sel : selections)
                    for (bool inPlace : {false, true}) {
                        const int read = sel.readAlpha ? 0 : 1;
                        // The channel number counts only in horizontal passes, and there 0 defers
                        // to writeAlpha. So {0, 0, 2} writes channel 2 horizontally but channel 1
                        // vertically, where it also reads channel 1 and the in-place variant is
                        // skipped.
                        const int written = vertical || sel.channel == 0 ? (sel.writeAlpha ? 0 : 1)
                                                                         : sel.channel;
                        if (inPlace && read == written) continue;  // not a pass the kernels allow
                        FloatWorld src(c.width, c.height, 32), want(c.width, c.height, 80),
                            got(c.width, c.height, 16);
                        FillRandom(src, rng);
                        FillRandom(want, rng);
                        // Both destinations start out equal, so a channel the pass should leave
                        // alone must still match afterwards.
                        Copy(want, got);
                        // In place, the per-run kernel reads the world it writes, and the block
                        // kernel below does the same with its own copy. Neither sees the other's
                        // output.
                        FloatWorld& wantSrc = inPlace ? want : src;
                        if (inPlace) {
                            // The same source channel in both copies.
                            for (A_long y = 0; y < c.height; ++y)
                                for (A_long x = 0; x < c.width; ++x)
                                    Channel(want.at(x, y), read) = Channel(got.at(x, y), read) =
                                        Channel(src.at(x, y), read);
                        }
                        BoxBlurInfo info{};
                        info.radius = c.radius;
                        info.mirrorEdges = mirror;
                        info.readAlpha = sel.readAlpha;
                        info.writeAlpha = sel.writeAlpha;
                        info.channel = sel.channel;
                        info.src = wantSrc.world();
                        info.dst = want.world();
                        // The per-run kernels take one run per index: a column for BoxH, a row for
                        // BoxW.
                        ASSERT_EQ(
                            RunGeneric(vertical ? BoxH : BoxW, &info, vertical ? c.width : c.height),
                            A_Err_NONE);

                        info.src = inPlace ? got.world() : src.world();
                        info.dst = got.world();
                        BoxBlockInfo block;
                        // The block description is filled from the info, so src and dst must
                        // already point at the second pair of worlds. A false return means there
                        // is nothing to write, and the block is then not used.
                        const bool writes = BoxBlockFromInfo(info, vertical, &block);
                        if (writes) {
                            ASSERT_EQ(RunGeneric(vertical ? set().columns : set().rows, &block,
                                                 Blocks(vertical, c.width, c.height)),
                                      A_Err_NONE);
                        }
                        EXPECT_EQ(writes, vertical || (sel.channel >= 0 && sel.channel <= 3));
                        // Also compared when no block kernel ran: then it shows that the per-run
                        // kernel left its destination untouched for channels 4 and -1.
                        EXPECT_TRUE(got.SamePixels(want))
                            << Describe(c, vertical, mirror) << " read " << read << " channel "
                            << sel.channel << " writeAlpha " << int(sel.writeAlpha)
                            << (inPlace ? " in place" : "");
                        EXPECT_TRUE(got.PaddingIntact());
                        EXPECT_TRUE(src.PaddingIntact());
                    }
}

// Planes of floats as source, destination or both: the samples the per-run
// kernel reads and writes in a world's channel.
TEST_P(KernelSetTest, PlanesGiveTheSamplesOfWorldChannels) {
    std::mt19937 rng(34);
    for (const Case& c : kCases)
        for (bool vertical : {false, true})
            for (bool mirror : {true, false})
                for (int layout = 0; layout < 3;
                     ++layout) {  // plane to plane, world to plane, plane to world
                    FloatWorld src(c.width, c.height), want(c.width, c.height),
                        got(c.width, c.height);
                    FillRandom(src, rng);
                    FillRandom(want, rng);
                    Copy(want, got);
                    Plane in(c.width, c.height), out(c.width, c.height);
                    // The plane holds the world's alpha, so both source layouts feed the same
                    // samples to the kernel.
                    for (A_long y = 0; y < c.height; ++y)
                        for (A_long x = 0; x < c.width; ++x) in.at(x, y) = src.at(x, y).alpha;

                    BoxBlurInfo info{};
                    info.radius = c.radius;
                    info.mirrorEdges = mirror;
                    // With writeAlpha and channel left at zero, the reference pass reads alpha and
                    // writes red in both directions. The layouts below therefore use channel 0 as
                    // source and channel 1 as destination.
                    info.readAlpha = 1;
                    info.src = src.world();
                    info.dst = want.world();
                    ASSERT_EQ(
                        RunGeneric(vertical ? BoxH : BoxW, &info, vertical ? c.width : c.height),
                        A_Err_NONE);

                    // Filled by hand, because BoxBlurInfo describes worlds only and cannot name a
                    // plane.
                    BoxBlockInfo block{};
                    block.radius = c.radius;
                    block.width = c.width;
                    block.height = c.height;
                    block.mirrorEdges = mirror;
                    block.src = layout == 1 ? WorldChannel(src.world(), 0) : in.grid();
                    block.dst = layout == 2 ? WorldChannel(got.world(), 1) : out.grid();
                    ASSERT_EQ(RunGeneric(vertical ? set().columns : set().rows, &block,
                                         Blocks(vertical, c.width, c.height)),
                              A_Err_NONE);
                    // Gathered into one flag so that a mismatch reports once per case instead of
                    // once per sample.
                    bool same = true;
                    for (A_long y = 0; y < c.height; ++y)
                        for (A_long x = 0; x < c.width; ++x)
                            same = same && SameBits(layout == 2 ? got.at(x, y).red : out.at(x, y),
                                                    want.at(x, y).red);
                    EXPECT_TRUE(same) << Describe(c, vertical, mirror) << " layout " << layout;
                    // Only this layout writes into a world, so here the three other channels are
                    // checked to be unchanged as well.
                    if (layout == 2) {
                        EXPECT_TRUE(got.SamePixels(want)) << Describe(c, vertical, mirror);
                    }
                    EXPECT_TRUE(in.GuardsIntact());
                    EXPECT_TRUE(out.GuardsIntact());
                    EXPECT_TRUE(got.PaddingIntact());
                }
}

TEST_P(KernelSetTest, FourChannelBlocksEqualThePerRunKernels) {
    std::mt19937 rng(35);
    for (const Case& c : kCases)
        for (bool vertical : {false, true}) {
            FloatWorld src(c.width, c.height, 48), want(c.width, c.height, 16),
                got(c.width, c.height, 112);
            FillRandom(src, rng);
            FillRandom(want, rng);
            Copy(want, got);
            BoxBlurInfo info{};
            info.radius = c.radius;
            info.src = src.world();
            info.dst = want.world();
            ASSERT_EQ(RunGeneric(vertical ? Box_H_RGBA_32 : Box_W_RGBA_32, &info,
                                 vertical ? c.width : c.height),
                      A_Err_NONE);
            // The four-channel block kernels take the same BoxBlurInfo as the per-run ones, so
            // only the destination changes between the two runs.
            info.dst = got.world();
            ASSERT_EQ(RunGeneric(vertical ? set().rgbaColumns : set().rgbaRows, &info,
                                 Blocks(vertical, c.width, c.height)),
                      A_Err_NONE);
            EXPECT_TRUE(got.SamePixels(want)) << Describe(c, vertical, true);
            EXPECT_TRUE(got.PaddingIntact());
            EXPECT_TRUE(src.PaddingIntact());
        }
}

// A destination of 16 MiB and more, aligned for whole vectors, is written past
// the caches by the vertical four-channel blocks: the same pixels.
TEST_P(KernelSetTest, StreamedFourChannelColumnsEqualThePerRunKernels) {
    // At 16 bytes a pixel, a row is 17600 bytes and the frame at least 17,600,000, above the
    // 16,777,216 of 16 MiB. The width is 34 blocks of 32 columns plus 12, so a partial block is
    // covered too.
    const A_long width = 1100, height = 1000;
    std::mt19937 rng(37);
    FloatWorld src(width, height, 32);
    FillRandom(src, rng);
    // A guard that puts the destinations' pixels on 32-byte boundaries.
    std::unique_ptr<FloatWorld> want, got;
    // Tries guards of 32, 48 and 64 and keeps the first world whose pixels start on a 32-byte
    // boundary; a misaligned one is released before the next try.
    for (A_long guard = 32; guard <= 64 && !got; guard += 16) {
        got = std::make_unique<FloatWorld>(width, height, 32, guard);
        if (reinterpret_cast<std::uintptr_t>(got->world()->data) % 32 != 0) got.reset();
    }
    ASSERT_TRUE(got) << "no guard aligned the destination";
    ASSERT_GE(static_cast<double>(got->world()->rowbytes) * height, 16.0 * 1024 * 1024);
    want = std::make_unique<FloatWorld>(width, height);
    BoxBlurInfo info{};
    info.radius = 5;
    info.src = src.world();
    info.dst = want->world();
    ASSERT_EQ(RunGeneric(Box_H_RGBA_32, &info, width), A_Err_NONE);
    info.dst = got->world();
    ASSERT_EQ(RunGeneric(set().rgbaColumns, &info, BoxBlocks(width, kBoxBlockColumns)), A_Err_NONE);
    EXPECT_TRUE(got->SamePixels(*want));
    EXPECT_TRUE(got->PaddingIntact());
}

// Blocks past the last row or column, and empty worlds, touch nothing.
TEST_P(KernelSetTest, BlocksBeyondTheWorldTouchNothing) {
    FloatWorld src(20, 20), dst(20, 20);
    std::mt19937 rng(36);
    FillRandom(src, rng);
    FillRandom(dst, rng);
    FloatWorld before(20, 20);
    Copy(dst, before);
    BoxBlurInfo info{};
    info.radius = 2;
    info.src = src.world();
    info.dst = dst.world();
    BoxBlockInfo block;
    ASSERT_TRUE(BoxBlockFromInfo(info, false, &block));
    // Block 5 would start at row 80 or column 160, far outside the 20 by 20 world.
    for (GenericKernel fn : {set().rows, set().columns}) EXPECT_EQ(fn(&block, 0, 5, 6), A_Err_NONE);
    for (GenericKernel fn : {set().rgbaRows, set().rgbaColumns})
        EXPECT_EQ(fn(&info, 0, 5, 6), A_Err_NONE);
    EXPECT_TRUE(dst.SamePixels(before));
    // Only the size becomes zero. The grids still point at real pixels, so a kernel that ignored
    // the size for block 0 would change dst and be caught.
    block.width = block.height = 0;
    for (GenericKernel fn : {set().rows, set().columns}) EXPECT_EQ(fn(&block, 0, 0, 1), A_Err_NONE);
    EXPECT_TRUE(dst.SamePixels(before));
}

// The set's name becomes part of the test name, so names must be unique and use only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(EachInstructionSet, KernelSetTest,
                         ::testing::Range(0, BoxBlockKernelSetCount()),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(BoxBlockKernelSet(p.param).name);
                         });

// The widest set is the last one this processor runs; SSE2 runs everywhere.
TEST(BoxBlockKernelChoice, WidestSetIsTheLastThatRunsHere) {
    // Set 0 must run everywhere, which makes 0 a valid starting value for the search below.
    EXPECT_TRUE(BoxBlockKernelsRunHere(BoxBlockKernelSet(0)));
    int last = 0;
    for (int i = 0; i < BoxBlockKernelSetCount(); ++i)
        if (BoxBlockKernelsRunHere(BoxBlockKernelSet(i))) last = i;
    // Compares addresses, so the choice must be the very table entry and not an equal copy.
    EXPECT_EQ(&WidestBoxBlockKernels(), &BoxBlockKernelSet(last)) << BoxBlockKernelSet(last).name;
}

}  // namespace
