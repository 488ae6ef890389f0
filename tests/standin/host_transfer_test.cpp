/*
 * Checks a one-pixel blending rule against hand-computed numbers, then checks the world-transform
 * suite's rectangle transfer against that rule. The fixture acquires the suite from the host and
 * allocates worlds that stay alive until teardown, so a test can hold references to several at
 * once. Each transfer test fills source and destination, calls the suite through a small helper,
 * and reads the destination pixels back. Expected values that depend on the destination have to be
 * worked out before the transfer, because it composites in place.
 */
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "standin/iterate.h"
#include "support/world_pixels.h"
#include "support/host_fixture.h"
#include "standin/transfer.h"
#include "standin/worlds.h"

namespace {

using standin::BlendPixel;
using velmora_test::At;
using velmora_test::ExpectPixel;
using velmora_test::NearPixels;

// Source colour (0.8, 0.2, 0.6) at effective alpha 0.6 onto colour
// (0.4, 0.5, 0.1) at alpha 0.5.
TEST(BlendPixel, EachModeOnAHandComputedPixel) {
    const PF_PixelFloat src{0.3f, 0.8f, 0.2f, 0.6f};  // its own alpha is not read
    const PF_PixelFloat dst{0.5f, 0.4f, 0.5f, 0.1f};
    // Every want follows one pattern. In front, the alpha is 0.6 + 0.5 x 0.4 = 0.8 and red is (0.6
    // x 0.8 + 0.4 x 0.5 x 0.4) / 0.8 = 0.7. Screen first mixes the source with the blended colour
    // by the destination alpha: 0.5 x 0.8 + 0.5 x 0.88 = 0.84, so red is (0.6 x 0.84 + 0.08) / 0.8
    // = 0.73. Copy ignores the destination, and multiply alpha only scales its alpha, 0.5 x 0.6 =
    // 0.3.
    const struct {
        PF_TransferMode mode;
        PF_PixelFloat want;
        const char* name;
    } cases[] = {
        {PF_Xfer_IN_FRONT, {0.8f, 0.7f, 0.275f, 0.475f}, "in front"},
        {PF_Xfer_SCREEN, {0.8f, 0.73f, 0.425f, 0.49f}, "screen"},
        {PF_Xfer_ADD, {0.8f, 0.85f, 0.4625f, 0.5125f}, "add"},
        {PF_Xfer_LIGHTEN, {0.8f, 0.7f, 0.3875f, 0.475f}, "lighten"},
        {PF_Xfer_MULTIPLY, {0.8f, 0.52f, 0.2375f, 0.2725f}, "multiply"},
        // red: sqrt branch; green: dark source; blue: the cubic below 0.25
        {PF_Xfer_SOFT_LIGHT, {0.8f, 0.602302f, 0.33125f, 0.3022f}, "soft light"},
        {PF_Xfer_BEHIND, {0.8f, 0.55f, 0.3875f, 0.2875f}, "behind"},
        {PF_Xfer_COPY, {0.6f, 0.8f, 0.2f, 0.6f}, "copy"},
        {PF_Xfer_MULTIPLY_ALPHA, {0.3f, 0.4f, 0.5f, 0.1f}, "multiply alpha"},
    };
    for (const auto& c : cases)
        ExpectPixel(BlendPixel(c.mode, src, 0.6f, dst), c.want, c.name, NearPixels(1e-5f));
}

TEST(BlendPixel, FloatColourIsKeptAndAlphaClamped) {
    // Nothing over nothing is transparent black, not a division by zero.
    ExpectPixel(BlendPixel(PF_Xfer_SCREEN, {0, 0.7f, 0.7f, 0.7f}, 0.0f, {0, 0.3f, 0.3f, 0.3f}),
                {0, 0, 0, 0}, "empty", NearPixels(1e-5f));
    // Behind weights the two layers the other way round, so its zero total alpha is checked
    // separately from the modes that put the source on top.
    ExpectPixel(BlendPixel(PF_Xfer_BEHIND, {0, 0.7f, 0.7f, 0.7f}, 0.0f, {0, 0.3f, 0.3f, 0.3f}),
                {0, 0, 0, 0}, "empty behind", NearPixels(1e-5f));
    // With both alphas at 1 the result is the plain sum, 2.0 + 0.5 = 2.5 and -0.5 + 0.25 = -0.25,
    // so clamping colour to [0, 1] at either end would fail here.
    ExpectPixel(BlendPixel(PF_Xfer_ADD, {1, 2.0f, -0.5f, 0.25f}, 1.0f, {1, 0.5f, 0.25f, 3.0f}),
                {1, 2.5f, -0.25f, 3.25f}, "add beyond one", NearPixels(1e-5f));
    // The clamp falls on the product, not on the incoming alpha: 2.0 x 0.8 = 1.6 becomes 1.0,
    // whereas clamping 2.0 first would give 0.8.
    ExpectPixel(BlendPixel(PF_Xfer_MULTIPLY_ALPHA, {1, 0, 0, 0}, 0.8f, {2.0f, 0.1f, 0.2f, 0.3f}),
                {1.0f, 0.1f, 0.2f, 0.3f}, "alpha clamped", NearPixels(1e-5f));
    EXPECT_FLOAT_EQ(standin::EffectiveAlpha(1.5f, 255, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(standin::EffectiveAlpha(-0.5f, 255, 1.0f), 0.0f);
    // Opacity is a fraction of 255 and multiplies with the mask weight: 0.5 x 51 / 255 x 0.5 =
    // 0.05.
    EXPECT_FLOAT_EQ(standin::EffectiveAlpha(0.5f, 51, 0.5f), 0.05f);
    // This one is compared exactly: full opacity and weight must hand the alpha back without a
    // rounding step, or the bitwise comparisons further down could drift.
    EXPECT_EQ(standin::EffectiveAlpha(0.3f, 255, 1.0f), 0.3f);
}

class TransferTest : public velmora_test::HostTest {
protected:
    // The scope is declared before the input data and so is set up first. The suite pointer is
    // filled in the body, after its null default.
    TransferTest() : scope(host.InstanceContext()), in(host.MakeInData(nullptr)) {
        const void* s = nullptr;
        EXPECT_EQ(host.AcquireSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &s),
                  kSPNoError);
        suite = static_cast<const PF_WorldTransformSuite1*>(s);
    }
    // The body runs before the members are destroyed, so the scope still exists while the suite
    // and the pixel memory go back to the host.
    ~TransferTest() override {
        host.ReleaseSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
        for (PF_EffectWorld& w : worlds) host.Worlds().Release(&w);
    }
    // Pixel has to be the type that matches format, since the fill loop addresses the new memory
    // as Pixel. The reference returned stays usable until the fixture is torn down.
    template <typename Pixel>
    PF_EffectWorld& World(A_long w, A_long h, PF_PixelFormat format, Pixel fill) {
        worlds.emplace_back();
        EXPECT_EQ(host.Worlds().Allocate(w, h, format, standin::Resource::PFWorld, &worlds.back()),
                  0);
        for (A_long y = 0; y < h; ++y)
            for (A_long x = 0; x < w; ++x) At<Pixel>(worlds.back(), x, y) = fill;
        return worlds.back();
    }
    PF_EffectWorld& Float(A_long w, A_long h, PF_PixelFloat fill) {
        return World(w, h, PF_PixelFormat_ARGB128, fill);
    }
    // The mode is taken by value so that a test can write it as a braced list; its third entry is
    // the opacity out of 255. A null r stands for the whole source, a null mask for no mask, and
    // src and dst may be the same world.
    PF_Err Transfer(const PF_Rect* r, const PF_EffectWorld& src, PF_CompositeMode mode,
                    const PF_MaskWorld* mask, A_long x, A_long y, PF_EffectWorld& dst) {
        return suite->transfer_rect(in.effect_ref, PF_Quality_HI, 0, PF_Field_FRAME, r, &src, &mode,
                                    mask, x, y, &dst);
    }

    standin::Host::Scope scope;
    PF_InData in;
    const PF_WorldTransformSuite1* suite = nullptr;
    // A deque, because adding at its end leaves references to earlier elements valid; a vector
    // could move them while a test still holds src and dst.
    std::deque<PF_EffectWorld> worlds;
};

TEST_F(TransferTest, OpacityInvertedMaskAndPixelsOutsideTheWorlds) {
    const PF_PixelFloat s{1.0f, 0.8f, 0.2f, 0.6f};
    const PF_PixelFloat d{0.5f, 0.4f, 0.5f, 0.1f};
    PF_EffectWorld& src = Float(4, 3, s);
    PF_EffectWorld& dst = Float(5, 4, d);
    PF_MaskWorld mask{};
    // The colour channels hold 9 so that a mask weight taken from anything but alpha would show.
    // Assigning the world copies only its description; the pixels still belong to the fixture.
    mask.mask = Float(4, 4, PF_PixelFloat{0.25f, 9, 9, 9});
    mask.what_is_mask = PF_MaskFlag_INVERTED;
    // Source rectangle (1, 1)-(4, 3) placed at (3, 2): source columns 1..3 land
    // on destination columns 3..5, of which 5 lies outside; rows 1..2 on 2..3.
    // Destination column 4 lies outside the 4-wide mask: weight 1 there.
    const PF_Rect r{1, 1, 4, 3};
    ASSERT_EQ(Transfer(&r, src, {PF_Xfer_IN_FRONT, 0, 102, false, 0}, &mask, 3, 2, dst), PF_Err_NONE);
    // a = 102 / 255 x 0.75 = 0.3 at column 3 and 0.4 at column 4; over alpha 0.5:
    // ao = a + 0.5 (1 - a); colour = (a Cs + (1 - a) 0.5 Cb) / ao.
    const PF_PixelFloat at3{0.65f, (0.24f + 0.14f) / 0.65f, (0.06f + 0.175f) / 0.65f,
                            (0.18f + 0.035f) / 0.65f};
    const PF_PixelFloat at4{0.7f, (0.32f + 0.12f) / 0.7f, (0.08f + 0.15f) / 0.7f,
                            (0.24f + 0.03f) / 0.7f};
    // Every destination pixel is visited, so a write above row 2 or left of column 3 fails as well
    // as a wrong colour inside the overlap.
    for (A_long y = 0; y < 4; ++y) {
        for (A_long x = 0; x < 5; ++x) {
            const PF_PixelFloat want = y < 2 || x < 3 ? d : x == 3 ? at3 : at4;
            ExpectPixel(At<PF_PixelFloat>(dst, x, y), want,
                        std::to_string(x) + "," + std::to_string(y), NearPixels(1e-5f));
        }
    }
}

// Float worlds are composited four pixels at a time where the mode allows:
// every pixel is still the one-pixel rule's, to the bit, in every mode, with
// and without a mask, on rows that are and are not multiples of four, and on
// values outside [0, 1] and not-a-number.
TEST_F(TransferTest, EveryFloatPixelIsTheOnePixelRulesToTheBit) {
    // The fixed seed makes a failing pixel come back on the next run with the same library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-0.25f, 1.5f);
    const auto random = [&] {
        return rng() % 53 == 0   ? std::numeric_limits<float>::quiet_NaN()
               : rng() % 17 == 0 ? 0.0f
                                 : value(rng);
    };
    // 23 is five groups of four and three pixels over, so each row runs through both the grouped
    // and the leftover path.
    const A_long w = 23, h = 5;
    for (PF_TransferMode mode :
         {PF_Xfer_COPY, PF_Xfer_BEHIND, PF_Xfer_IN_FRONT, PF_Xfer_ADD, PF_Xfer_MULTIPLY,
          PF_Xfer_SCREEN, PF_Xfer_SOFT_LIGHT, PF_Xfer_LIGHTEN, PF_Xfer_MULTIPLY_ALPHA})
        for (bool masked : {false, true}) {
            PF_EffectWorld& src = Float(w, h, PF_PixelFloat{});
            PF_EffectWorld& dst = Float(w, h, PF_PixelFloat{});
            PF_EffectWorld& m = Float(w, h, PF_PixelFloat{});
            std::vector<PF_PixelFloat> want;
            for (A_long y = 0; y < h; ++y)
                for (A_long x = 0; x < w; ++x) {
                    PF_PixelFloat& sp = At<PF_PixelFloat>(src, x, y);
                    PF_PixelFloat& dp = At<PF_PixelFloat>(dst, x, y);
                    // Braced lists are evaluated left to right, so the order of the random draws
                    // is fixed.
                    sp = {random(), random(), random(), random()};
                    dp = {random(), random(), random(), random()};
                    At<PF_PixelFloat>(m, x, y).alpha = random();
                    float alpha = At<PF_PixelFloat>(m, x, y).alpha;
                    // Written as !(alpha > 0) so that not-a-number, for which every comparison is
                    // false, lands on 0 along with negatives. Inverted, such a mask pixel has
                    // weight 1.
                    alpha = !(alpha > 0.0f) ? 0.0f : alpha < 1.0f ? alpha : 1.0f;
                    const float weight = masked ? 1.0f - alpha : 1.0f;
                    // This has to happen before the transfer overwrites dp. An opacity of 254
                    // instead of 255 keeps the opacity scaling in play.
                    want.push_back(
                        BlendPixel(mode, sp, standin::EffectiveAlpha(sp.alpha, 254, weight), dp));
                }
            PF_MaskWorld mask{};
            mask.mask = m;
            mask.what_is_mask = PF_MaskFlag_INVERTED;
            ASSERT_EQ(
                Transfer(nullptr, src, {mode, 0, 254, false, 0}, masked ? &mask : nullptr, 0, 0, dst),
                PF_Err_NONE);
            // Bytes are compared because not-a-number never equals itself and 0 equals -0 under
            // ==. The index y * w + x matches the row-by-row order in which want was filled.
            for (A_long y = 0; y < h; ++y)
                for (A_long x = 0; x < w; ++x)
                    ASSERT_EQ(std::memcmp(&At<PF_PixelFloat>(dst, x, y), &want[y * w + x],
                                          sizeof(PF_PixelFloat)),
                              0)
                        << "mode " << mode << (masked ? " masked" : "") << " at " << x << "," << y;
        }
}

TEST_F(TransferTest, EightBitWorldsRoundTheFloatResult) {
    PF_EffectWorld& src = World(2, 1, PF_PixelFormat_ARGB32, PF_Pixel{255, 204, 51, 153});
    PF_EffectWorld& dst = World(2, 1, PF_PixelFormat_ARGB32, PF_Pixel{128, 102, 128, 26});
    ASSERT_EQ(Transfer(nullptr, src, {PF_Xfer_MULTIPLY, 0, 128, false, 0}, nullptr, 0, 0, dst),
              PF_Err_NONE);
    // alpha 191.75, red 129.08, green 68.09, blue 64.74
    const PF_Pixel& p = At<PF_Pixel>(dst, 1, 0);
    // The fractions tell rounding to nearest from truncation: 191.75 must give 192 and 64.74 must
    // give 65, where truncating would give 191 and 64.
    EXPECT_EQ(p.alpha, 192);
    EXPECT_EQ(p.red, 129);
    EXPECT_EQ(p.green, 68);
    EXPECT_EQ(p.blue, 65);
}

TEST_F(TransferTest, AWorldShiftedOntoItselfReadsTheOriginalPixels) {
    PF_EffectWorld& w = Float(3, 6, PF_PixelFloat{1, 0, 0, 0});
    // Red holds the row number, so a pixel read after the move tells which row it came from.
    for (A_long y = 0; y < 6; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            At<PF_PixelFloat>(w, x, y).red = float(y);
        }
    }
    host.Iterate().SetThreads(0);
    // Each row lands one lower and the last falls outside. If rows were read after being
    // overwritten, row 0 would spread downwards and row 2 would hold 0 instead of 1.
    ASSERT_EQ(Transfer(nullptr, w, {PF_Xfer_COPY, 0, 255, false, 0}, nullptr, 0, 1, w), PF_Err_NONE);
    for (A_long y = 1; y < 6; ++y) EXPECT_EQ(At<PF_PixelFloat>(w, 1, y).red, float(y - 1)) << y;
    EXPECT_EQ(At<PF_PixelFloat>(w, 1, 0).red, 0.0f);
}

TEST_F(TransferTest, RefusesWhatItCannotComposite) {
    PF_EffectWorld& f = Float(2, 2, PF_PixelFloat{1, 1, 1, 1});
    PF_EffectWorld& g = Float(2, 2, PF_PixelFloat{0.5f, 0, 0, 0});
    PF_EffectWorld& b = World(2, 2, PF_PixelFormat_ARGB32, PF_Pixel{0, 0, 0, 0});
    for (PF_TransferMode mode : {PF_TransferMode(PF_Xfer_DISSOLVE), PF_TransferMode(PF_Xfer_OVERLAY),
                                 PF_TransferMode(PF_Xfer_DIFFERENCE), PF_TransferMode(99)}) {
        EXPECT_EQ(Transfer(nullptr, f, {mode, 0, 255, false, 0}, nullptr, 0, 0, g),
                  PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(Transfer(nullptr, f, {PF_Xfer_IN_FRONT, 0, 255, false, 0}, nullptr, 0, 0, b),
              PF_Err_BAD_CALLBACK_PARAM);
    PF_MaskWorld luminance{};
    luminance.mask = f;
    luminance.what_is_mask = PF_MaskFlag_LUMINANCE;
    EXPECT_EQ(Transfer(nullptr, f, {PF_Xfer_IN_FRONT, 0, 255, false, 0}, &luminance, 0, 0, g),
              PF_Err_BAD_CALLBACK_PARAM);
    // The source alpha is 1, so if one of the refused calls above had composited at this pixel,
    // 0.5 would have changed.
    EXPECT_EQ(At<PF_PixelFloat>(g, 1, 1).alpha, 0.5f);
    // Called directly because the helper passes the address of its own mode and so cannot send a
    // null one.
    EXPECT_EQ(suite->transfer_rect(in.effect_ref, 0, 0, 0, nullptr, &f, nullptr, nullptr, 0, 0, &g),
              PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
