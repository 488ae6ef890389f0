// The matte and background blur stages, run on host-made buffers exactly as
// the pipeline hands them over.
#include <algorithm>
#include <string>
#include <vector>

#include "standin/instance.h"
#include "support/world_pixels.h"
#include "support/host_fixture.h"
#include "wrap/wrap.h"

namespace {

using velmora_test::At;
using velmora_test::ForEachPixel;

// Both ends are inclusive. A NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) { return v <= 0.0f ? 0.0f : (v >= 1.0f ? 1.0f : v); }

// What the matte merge makes of a pixel's three blurred copies.
float Merged(const PF_PixelFloat& p) {
    // Only the colour channels count, summed in float and then scaled in double. Three copies of
    // 0.5 sum to 1.5 and give 0.49995.
    const float sum = (p.red + p.green) + p.blue;
    return Clamp01(static_cast<float>(static_cast<double>(sum) * 0.3333));
}

// Calls the stages directly on a myParams filled by hand, so each test decides the buffers, radii
// and debugTop that a stage sees. The tests read the results back through matte_, without a render
// around them.
class BlurStageTest : public velmora_test::HostTest {
protected:
    // Leaves a margin of 8 transparent pixels on each side of the square that OpaqueSquare draws.
    static constexpr A_long kSize = 24;

    BlurStageTest() : scope_(host.InstanceContext()), in_(host.MakeInData(host.InstanceContext())) {}

    // The size, in_data and format have to be in place before ActuallyInit, which takes no
    // arguments. The function returns void because ASSERT_EQ can only be used in such functions.
    void InitFloat(QV_EffectWorld& buffer, A_long width, A_long height) {
        buffer.width = width;
        buffer.height = height;
        buffer.in_dataP = &in_;
        buffer.format = PF_PixelFormat_ARGB128;
        ASSERT_EQ(buffer.ActuallyInit(), PF_Err_NONE);
    }
    // The counterpart for the AEGP buffer class, which is told its depth through type instead of
    // format.
    void InitAEGP(AEGQV_WorldH& buffer, A_long width, A_long height) {
        buffer.width = width;
        buffer.height = height;
        buffer.in_dataP = &in_;
        buffer.type = AEGP_WorldType_32;
        ASSERT_EQ(buffer.ActuallyInit(), PF_Err_NONE);
    }

    // A foreground of the given size, an output (of the foreground's size
    // unless told otherwise) and a cleared matte buffer.
    void MakeMatteBuffers(A_long size, A_long outWidth = 0) {
        InitFloat(p_.fgFloat, size, size);
        p_.fgP = p_.fgFloat.GetWorld();
        // An outWidth of 0 stands for the foreground's own width. The height is the same in either
        // case, so a mismatch is one of width alone.
        InitFloat(output_, outWidth ? outWidth : size, size);
        p_.outP = output_.GetWorld();
        InitAEGP(p_.matteWork, size, size);
        matte_ = p_.matteWork.GetPFWorld();
    }

    // An opaque square in the middle of a transparent foreground.
    void OpaqueSquare() {
        // The square covers columns and rows 8 to 15. The colours are the same inside and outside
        // it and rise from red to blue, while the matte is expected to fall from red to blue at
        // the edge, so a matte made from colour instead of alpha would fail the tests.
        ForEachPixel(*p_.fgP, [](A_long x, A_long y, PF_PixelFloat& px) {
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            px = PF_PixelFloat{inside ? 1.0f : 0.0f, 0.3f, 0.6f, 0.9f};
        });
    }

    // The radii are stored as given and not derived from wrapHalf, so the caller has to pass
    // values that belong together. Their results land in the matte's red, green and blue, in that
    // order.
    void SetRadii(double wrapHalf, A_long r0, A_long r1, A_long r2) {
        p_.wrapHalf = wrapHalf;
        p_.wrapRadii[0] = r0;
        p_.wrapRadii[1] = r1;
        p_.wrapRadii[2] = r2;
    }

    PF_Err Invblur() { return invblur(&in_, &p_, &out_); }

    // rfind with start position 0 can match only at the beginning, so this counts the lines that
    // start with the prefix and not those that merely contain it.
    long FaultsLogged() const {
        const auto lines = host.LogLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("fault: ", 0) == 0; });
    }

    // Members are built in this order and destroyed in reverse, so the scope is entered before the
    // buffers below exist and left only after they are gone.
    standin::Host::Scope scope_;
    PF_InData in_;
    PF_OutData out_{};
    QV_EffectWorld output_;
    myParams p_;
    PF_EffectWorld* matte_ = nullptr;
};

TEST_F(BlurStageTest, WrapWidthZeroCopiesTheForegroundAndRunsNoPass) {
    MakeMatteBuffers(kSize);
    ForEachPixel(*p_.fgP, [](A_long x, A_long y, PF_PixelFloat& px) {
        // Alpha cycles through 0, 0.5 and 1. Red climbs to 2.3 and blue is 2 throughout, so a copy
        // that clamped to 1 would not match.
        px = PF_PixelFloat{(x + y) % 3 * 0.5f, x * 0.1f, y * 0.1f, 2.0f};
    });
    SetRadii(0.0, 0, 0, 0);
    // A value that would pick green for alpha at a real width. Here alpha must still equal the
    // foreground's.
    p_.debugTop = 2;
    // An iteration would come back as error 99, so a result of PF_Err_NONE shows that none was
    // run.
    host.FailFunction("AEGP_IterateGeneric", 99);
    ASSERT_EQ(Invblur(), PF_Err_NONE);
    ForEachPixel(*matte_, [&](A_long x, A_long y, PF_PixelFloat& px) {
        const PF_PixelFloat& fg = At<PF_PixelFloat>(*p_.fgP, x, y);
        ASSERT_EQ(px.alpha, fg.alpha);
        ASSERT_EQ(px.red, fg.red);
        ASSERT_EQ(px.blue, fg.blue);
    });
}

TEST_F(BlurStageTest, SubPixelWidthMergesThreeUnblurredCopies) {
    MakeMatteBuffers(kSize);
    const float alphas[] = {0.0f, 0.25f, 0.5f, 1.0f};
    ForEachPixel(*p_.fgP, [&](A_long x, A_long y, PF_PixelFloat& px) {
        // The index mixes x and y so that neighbours differ along both axes. Pixel (1, 0) takes
        // entry 3, and (2, 0) takes entry 6 % 4 = 2. A blur that reached even one pixel sideways
        // would change the result.
        px = PF_PixelFloat{alphas[(x * 3 + y) % 4], 1, 1, 1};
    });
    // Wrap Width 1.5 at full resolution: every radius truncates to 0.
    SetRadii(0.75, 0, 0, 0);
    ASSERT_EQ(Invblur(), PF_Err_NONE);
    ForEachPixel(*matte_, [&](A_long x, A_long y, PF_PixelFloat& px) {
        const float a = At<PF_PixelFloat>(*p_.fgP, x, y).alpha;
        ASSERT_FLOAT_EQ(px.red, a);
        ASSERT_FLOAT_EQ(px.green, a);
        ASSERT_FLOAT_EQ(px.blue, a);
        ASSERT_FLOAT_EQ(px.alpha, Merged(PF_PixelFloat{0, a, a, a}));
    });
    EXPECT_LT(At<PF_PixelFloat>(*matte_, 3, 0).alpha, 1.0f);  // 3 x 0.3333 merges to just below 1
}

TEST_F(BlurStageTest, DebugTopChoosesWhichRadiusBecomesAlpha) {
    struct Case {
        double debugTop;
        int channel;  // 0: the merge of all three
    };
    // The setting is truncated and then held to 0 to 3: 2.5 picks 2, 0.9 picks 0, -4 picks 0 and 7
    // picks 3.
    const Case cases[] = {{0.0, 0}, {2.5, 2}, {-4.0, 0}, {0.9, 0}, {1.0, 1}, {7.0, 3}};
    MakeMatteBuffers(kSize);
    OpaqueSquare();
    // Every run rewrites the matte's colour and then its alpha, so one buffer serves all cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debugTop);
        SetRadii(12.0, 1, 2, 4);
        p_.debugTop = c.debugTop;
        ASSERT_EQ(Invblur(), PF_Err_NONE);

        // Just inside the square's edge the three radii give three different values.
        const PF_PixelFloat& edge = At<PF_PixelFloat>(*matte_, 8, 12);
        // Column 8 is the first opaque one, and a wider radius mixes in more of the transparent
        // pixels to its left. Without three distinct values, a wrong choice of channel could pass
        // the check below.
        ASSERT_GT(edge.red, edge.green);
        ASSERT_GT(edge.green, edge.blue);
        ForEachPixel(*matte_, [&](A_long, A_long, PF_PixelFloat& px) {
            const float chosen[] = {Merged(px), Clamp01(px.red), Clamp01(px.green), Clamp01(px.blue)};
            ASSERT_FLOAT_EQ(px.alpha, chosen[c.channel]);
        });
    }
}

// Weighted variance of one axis of a channel's values over a world.
double AxisVariance(const PF_EffectWorld& world, float PF_PixelFloat::*channel, bool alongX) {
    // Gathers the sums of w, w * pos and w * pos squared in one pass, from which the mean and
    // variance follow.
    double total = 0, moment = 0, square = 0;
    ForEachPixel(world, [&](A_long x, A_long y, PF_PixelFloat& px) {
        const double w = px.*channel;
        const double pos = alongX ? x : y;
        total += w;
        moment += w * pos;
        square += w * pos * pos;
    });
    // Dividing by the total makes the result independent of the channel's mass, so impulses of 2
    // and 0.5 can be held to the same variance. An empty channel gives NaN, which EXPECT_NEAR
    // rejects.
    const double mean = moment / total;
    return square / total - mean * mean;
}

// A box 2r + 1 pixels wide has variance r(r + 1) / 3, and the variances of successive passes add
// up. Three passes per axis therefore give r(r + 1), which is 2, 6 and 20 for radii 1, 2 and 4.
// The widest reach is 3 x 4 = 12 pixels, which from pixel 20 stays inside the 41, so edge handling
// plays no part.
TEST_F(BlurStageTest, MatteOfAnImpulseHasVarianceRTimesRPlusOnePerAxis) {
    MakeMatteBuffers(41);
    At<PF_PixelFloat>(*p_.fgP, 20, 20).alpha = 1.0f;
    SetRadii(12.0, 1, 2, 4);
    ASSERT_EQ(Invblur(), PF_Err_NONE);
    const struct {
        float PF_PixelFloat::*channel;
        double r;
    } radii[] = {{&PF_PixelFloat::red, 1}, {&PF_PixelFloat::green, 2}, {&PF_PixelFloat::blue, 4}};
    for (const auto& c : radii) {
        for (bool alongX : {true, false}) {
            EXPECT_NEAR(AxisVariance(*matte_, c.channel, alongX), c.r * (c.r + 1), 1e-3)
                << "radius " << c.r << (alongX ? " x" : " y");
        }
    }
}

TEST_F(BlurStageTest, DifferentOutputSizeIsAnErrorTheHostSees) {
    // The foreground is 24 pixels wide and the output 20.
    MakeMatteBuffers(kSize, kSize - 4);
    OpaqueSquare();
    SetRadii(12.0, 1, 2, 4);
    const long worlds = host.Outstanding(standin::Resource::PFWorld);
    EXPECT_EQ(Invblur(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(out_.return_msg, "Error: invblur has two different sized buffers");
    // The matte is still clear, so the sizes are compared before the first write to it.
    ForEachPixel(*matte_, [](A_long, A_long, PF_PixelFloat& px) {
        ASSERT_EQ(px.alpha + px.red + px.green + px.blue, 0.0f);
    });
    EXPECT_EQ(host.Outstanding(standin::Resource::PFWorld), worlds);
}

TEST_F(BlurStageTest, AFailingPassStopsTheStageAndReleasesTheScratchBuffer) {
    MakeMatteBuffers(kSize);
    OpaqueSquare();
    SetRadii(12.0, 1, 2, 4);
    // Counted after the test's own buffers exist, so a difference later can only come from the
    // stage.
    const long worlds = host.Outstanding(standin::Resource::PFWorld);
    // The three radii advance together: six passes, the merge with the last.
    host.TraceCalls(true);
    ASSERT_EQ(Invblur(), PF_Err_NONE);
    const auto traced = host.TracedCalls();
    EXPECT_EQ(std::count(traced.begin(), traced.end(), "AEGP_IterateGeneric"), 6);
    host.TraceCalls(false);

    // The third call is the third pass.
    host.FailFunction("AEGP_IterateGeneric", 42, 3);
    EXPECT_EQ(Invblur(), 42);
    // The fault stays armed for later calls, so a fourth pass would have failed as well and logged
    // a second line.
    EXPECT_EQ(FaultsLogged(), 1);  // nothing was issued after the failure
    EXPECT_EQ(host.Outstanding(standin::Resource::PFWorld), worlds);
}

// ---------------------------------------------------------------- background blur
class BackgroundBlurTest : public BlurStageTest {
protected:
    // bgblur works in place: the tests fill bgWork through work_, run the stage and read the
    // result from the same world.
    void MakeBackground(A_long size) {
        InitFloat(p_.fgFloat, size, size);
        p_.fgP = p_.fgFloat.GetWorld();
        InitFloat(p_.bgFloat, size, size);
        InitAEGP(p_.bgWork, size, size);
        work_ = p_.bgWork.GetPFWorld();
    }
    PF_EffectWorld* work_ = nullptr;
};

TEST_F(BackgroundBlurTest, SubPixelRadiiLeaveTheBackgroundAsItWas) {
    struct Case {
        double bgRadius;
        long failFromCall;  // the first iteration that fails
        PF_Err expected;
    };
    // Background Blur 0 runs nothing; Background Blur 1 runs six one-pixel passes.
    const Case cases[] = {{0.0, 1, PF_Err_NONE}, {0.5, 7, PF_Err_NONE}, {0.5, 6, 99}};
    MakeBackground(kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bgRadius << " " << c.failFromCall);
        // Refilled for each case because the stage writes to the same buffer. Red reaches 23 x
        // 0.25 = 5.75, so clamping would show.
        ForEachPixel(*work_, [](A_long x, A_long y, PF_PixelFloat& px) {
            px = PF_PixelFloat{(x % 2) * 0.5f, x * 0.25f, y * 0.125f, (x + y) * 0.0625f};
        });
        // The fault armed for the previous case must go before the next one is set.
        host.ClearFaults();
        host.FailFunction("AEGP_IterateGeneric", 99, c.failFromCall);
        p_.bgRadius = c.bgRadius;
        EXPECT_EQ(bgblur(&in_, &p_), c.expected);
        // After a failed pass the buffer's content is not specified here, so only the error code
        // is checked.
        if (c.expected) continue;
        ForEachPixel(*work_, [](A_long x, A_long y, PF_PixelFloat& px) {
            ASSERT_NEAR(px.alpha, (x % 2) * 0.5f, 1e-6);
            ASSERT_NEAR(px.red, x * 0.25f, 1e-5);
            ASSERT_NEAR(px.green, y * 0.125f, 1e-5);
            ASSERT_NEAR(px.blue, (x + y) * 0.0625f, 1e-5);
        });
    }
}

TEST_F(BackgroundBlurTest, ImpulseSpreadsInAllChannelsWithVarianceRTimesRPlusOne) {
    MakeBackground(41);
    At<PF_PixelFloat>(*work_, 20, 20) = PF_PixelFloat{1.0f, 2.0f, 1.0f, 0.5f};
    p_.bgRadius = 3.5;  // Background Blur 7: radius 3
    const long worlds = host.Outstanding(standin::Resource::PFWorld);
    ASSERT_EQ(bgblur(&in_, &p_), PF_Err_NONE);
    EXPECT_EQ(host.Outstanding(standin::Resource::PFWorld), worlds);
    for (auto channel :
         {&PF_PixelFloat::alpha, &PF_PixelFloat::red, &PF_PixelFloat::green, &PF_PixelFloat::blue}) {
        for (bool alongX : {true, false}) {
            // Radius 3 gives 3 x 4 = 12, by the same sum over three passes per axis as for the
            // matte.
            EXPECT_NEAR(AxisVariance(*work_, channel, alongX), 12.0, 1e-3);
        }
    }
    // Colour is averaged, not clamped: the red impulse keeps twice the mass of green.
    double red = 0, green = 0;
    ForEachPixel(*work_, [&](A_long, A_long, PF_PixelFloat& px) {
        red += px.red;
        green += px.green;
    });
    EXPECT_NEAR(red, 2.0 * green, 1e-4);
}

}  // namespace
