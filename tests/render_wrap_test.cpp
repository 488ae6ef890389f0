// The wrap pipeline: the settings it derives from the controls, the frame it
// renders for every View, and how it behaves when the host fails it.
#include <cmath>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "composition.h"
#include "image.h"
#include "instance.h"
#include "support/float_pixels.h"
#include "support/host_fixture.h"
#include "wrap/wrap.h"

namespace {

using velmora_test::FloatPixel;
using velmora_test::ForEachPixel;

struct Setting {
    PF_ParamIndex index;
    // Held as a double for every kind of control; Set turns it into a tick, a popup position or a
    // float by the parameter's type.
    double value;
};

// ---------------------------------------------------------------- derived settings
// The pipeline run directly on a render context prepared as the driver
// prepares it, so that every derived field can be read afterwards.
class RenderWrapTest : public velmora_test::HostTest {
protected:
    // Render splits the foreground at kSize / 2, so columns 0 to 7 are opaque and 8 to 15
    // transparent.
    static constexpr A_long kSize = 16;

    // Failures are reported with EXPECT here because GoogleTest's fatal assertions cannot be used
    // in a constructor.
    RenderWrapTest() : scope_(host.InstanceContext()) {
        PF_InData setup = host.MakeInData(nullptr);
        PF_OutData setupOut{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &setup, &setupOut, nullptr, nullptr, nullptr),
                  PF_Err_NONE);
        host.Comp().AddLayer(1, "foreground", standin::Image(kSize, kSize));
        host.Comp().SetEffectLayer(1);
        in_ = host.MakeInData(host.InstanceContext());
        // Detection is off from the start, so that Gamma Correction alone decides p.linear unless
        // a test turns detection on.
        Set({PARAM_AUTO_DETECT_GAMMA, 0});
    }

    // The type comes from the registered parameter, not from the caller: a checkbox takes any
    // non-zero value as ticked, and a popup position is cut to an integer.
    void Set(const Setting& s) {
        standin::EffectInstance& effect = host.Effect();
        switch (effect.At(s.index).def.param_type) {
        case PF_Param_CHECKBOX: effect.SetCheckbox(s.index, s.value != 0); break;
        case PF_Param_POPUP: effect.SetPopup(s.index, static_cast<A_long>(s.value)); break;
        default: effect.SetFloat(s.index, s.value); break;
        }
    }

    // ARGB128 holds one 32-bit float per channel, which is the layout PF_PixelFloat reads in
    // Render. The size, format and in_data are filled in before ActuallyInit is called.
    void InitFloat(QV_EffectWorld& buffer) {
        buffer.width = kSize;
        buffer.height = kSize;
        buffer.in_dataP = &in_;
        buffer.format = PF_PixelFormat_ARGB128;
        ASSERT_EQ(buffer.ActuallyInit(), PF_Err_NONE);
    }

    // A half-transparent foreground over an opaque background, into a cleared output.
    PF_Err Render(myParams& p, bool background = true) {
        InitFloat(p.fgFloat);
        ForEachPixel(*p.fgFloat.GetWorld(), [](A_long x, A_long, PF_PixelFloat& px) {
            // PF_PixelFloat starts with alpha: coverage changes across the frame while the colour
            // stays at 0.5 everywhere.
            px = PF_PixelFloat{x < kSize / 2 ? 1.0f : 0.0f, 0.5f, 0.5f, 0.5f};
        });
        if (background) {
            InitFloat(p.bgFloat);
            ForEachPixel(*p.bgFloat.GetWorld(), [](A_long, A_long, PF_PixelFloat& px) {
                px = PF_PixelFloat{1.0f, 0.8f, 0.4f, 0.2f};
            });
        }
        outputs_.emplace_back();
        InitFloat(outputs_.back());
        // The pointer outlives this call in p, which is why the output buffer is kept in the
        // fixture and not in a local.
        p.outP = outputs_.back().GetWorld();
        return RenderWrap(&in_, &p, &out_);
    }

    standin::Host::Scope scope_;
    // Buffers made by InitFloat keep a pointer to this member. It is declared before outputs_, so
    // those buffers are destroyed first.
    PF_InData in_{};
    PF_OutData out_{};
    std::list<QV_EffectWorld> outputs_;  // one per render; they stay put
};

struct DerivedCase {
    const char* name;
    std::vector<Setting> settings;
    std::function<void(const myParams&)> check;
};

TEST_F(RenderWrapTest, DerivesTheWorkingSettingsFromTheControls) {
    const DerivedCase cases[] = {
        {"Blend With Original 0 truncates to 254", {{PARAM_BLEND_WITH_ORIGINAL, 0}},
         [](const myParams& p) {
             // The exact opacity lies just under 255 and the integer is cut, not rounded, hence
             // 254 for a fully visible effect.
             EXPECT_LT(p.opacityD, 255.0);
             EXPECT_EQ(p.opacity, 254);
         }},
        {"Blend With Original 50", {{PARAM_BLEND_WITH_ORIGINAL, 50}},
         [](const myParams& p) { EXPECT_EQ(p.opacity, 127); }},
        {"Blend With Original 100", {{PARAM_BLEND_WITH_ORIGINAL, 100}},
         [](const myParams& p) { EXPECT_EQ(p.opacity, 0); }},
        {"a small bias is off", {{PARAM_BIAS_AMOUNT, 0.39}},
         [](const myParams& p) {
             // 0.39 percent is 0.0039, and 0.0039 * 255 = 0.9945: less than one 8-bit step, so the
             // integer biasOn is 0.
             EXPECT_DOUBLE_EQ(p.biasAmount, 0.0039);
             EXPECT_EQ(p.biasOn, 0);
         }},
        {"a full bias", {{PARAM_BIAS_AMOUNT, 100}},
         [](const myParams& p) {
             EXPECT_EQ(p.biasAmount, 1.0);
             // biasOn is a level and not a flag: a full bias gives 254, cut in the same way as the
             // opacity.
             EXPECT_EQ(p.biasOn, 254);
         }},
        {"the background view ignores the bias",
         {{PARAM_BIAS_AMOUNT, 100}, {PARAM_VIEW, VIEW_BACKGROUND}},
         [](const myParams& p) {
             EXPECT_EQ(p.biasAmount, 0.0);
             EXPECT_EQ(p.biasAmount255, 0.0);
             EXPECT_EQ(p.biasOn, 0);
         }},
        {"bias gamma 1", {{PARAM_BIAS_GAMMA, 1}},
         [](const myParams& p) {
             EXPECT_EQ(p.biasInvGamma, 1.0);
             EXPECT_FALSE(p.biasGammaOn);
         }},
        {"bias gamma 0", {{PARAM_BIAS_GAMMA, 0}},
         [](const myParams& p) {
             // A gamma of 0 has no inverse; the expected result is a finite 100, the inverse of
             // 0.01.
             EXPECT_DOUBLE_EQ(p.biasInvGamma, 100.0);
             EXPECT_TRUE(p.biasGammaOn);
         }},
        {"widths in pixels", {{PARAM_WRAP_WIDTH, 100}, {PARAM_BACKGROUND_BLUR, 10}},
         [](const myParams& p) {
             // Half of 100 is 50, and the three radii are a quarter, a half and the whole of that:
             // 12.5 cut to 12, then 25 and 50.
             EXPECT_EQ(p.wrapHalf, 50.0);
             EXPECT_EQ(p.wrapRadii[0], 12);
             EXPECT_EQ(p.wrapRadii[1], 25);
             EXPECT_EQ(p.wrapRadii[2], 50);
             EXPECT_EQ(p.bgRadius, 5.0);
         }},
        {"tint", {{PARAM_TINT_SATURATION, -100}},
         [](const myParams& p) { EXPECT_EQ(p.tint, -1.0); }},
        {"saturation", {{PARAM_TINT_SATURATION, 100}},
         [](const myParams& p) { EXPECT_EQ(p.tint, 1.0); }},
        {"Gamma Correction decides when nothing is detected", {{PARAM_GAMMA_CORRECTION, 1}},
         [](const myParams& p) {
             EXPECT_TRUE(p.linear);
             EXPECT_EQ(p.sceneGamma, 0.0f);
         }},
        {"debug values", {{PARAM_LEFT, 1.5}, {PARAM_TOP, -2}, {PARAM_RIGHT, 3}, {PARAM_BOTTOM, 4}},
         [](const myParams& p) {
             EXPECT_EQ(p.debugLeft, 1.5);
             EXPECT_EQ(p.debugTop, -2.0);
             EXPECT_EQ(p.debugRight, 3.0);
             EXPECT_EQ(p.debugBottom, 4.0);
         }},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PF_InData setup = host.MakeInData(nullptr);
        PF_OutData setupOut{};
        // Reset and a second PARAMS_SETUP put the controls back to their defaults, so no case
        // inherits another's settings. Auto Detect Gamma then has to be turned off again before
        // the case's own settings go in.
        host.Effect().Reset();
        ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &setup, &setupOut, nullptr, nullptr, nullptr), 0);
        Set({PARAM_AUTO_DETECT_GAMMA, 0});
        for (const Setting& s : c.settings) Set(s);
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        c.check(p);
    }
}

TEST_F(RenderWrapTest, WidthsFollowTheHorizontalDownsampleFactor) {
    Set({PARAM_WRAP_WIDTH, 100});
    Set({PARAM_BACKGROUND_BLUR, 10});
    struct Case {
        PF_RationalScale x, y;
        double factor;
    };
    // The factor is divided in single precision, then widened.
    for (const Case& c : {Case{{1, 2}, {1, 1}, 0.5}, Case{{1, 3}, {1, 4}, double(1.0f / 3.0f)}}) {
        // The vertical factor differs from the horizontal one in both cases, so a width scaled by
        // the wrong axis would show.
        in_.downsample_x = c.x;
        in_.downsample_y = c.y;
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        EXPECT_EQ(p.downsample, c.factor);
        EXPECT_EQ(p.wrapHalf, c.factor * 100 * 0.5);
        // At one half the radius is 25; at one third, 100 / 3 / 2 = 16.67 is cut to 16, while
        // wrapHalf keeps its fraction.
        EXPECT_EQ(p.wrapRadii[2], static_cast<A_long>(c.factor * 100 * 0.5));
        EXPECT_EQ(p.bgRadius, c.factor * 10 * 0.5);
    }
}

TEST_F(RenderWrapTest, BlendModesMapToTransferModes) {
    // Positions 3 and 7 have no BLEND_ name here and are expected to map to a plain copy.
    const std::pair<A_long, PF_TransferMode> modes[] = {
        {BLEND_OVER, PF_Xfer_IN_FRONT},     {BLEND_UNDER, PF_Xfer_BEHIND},
        {3, PF_Xfer_COPY},                  {BLEND_SCREEN, PF_Xfer_SCREEN},
        {BLEND_ADD, PF_Xfer_ADD},           {BLEND_LIGHTEN, PF_Xfer_LIGHTEN},
        {7, PF_Xfer_COPY},                  {BLEND_MULTIPLY, PF_Xfer_MULTIPLY},
        {BLEND_SOFT_LIGHT, PF_Xfer_SOFT_LIGHT}};
    for (const auto& m : modes) {
        Set({PARAM_BLEND_MODE, double(m.first)});
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        EXPECT_EQ(p.xfer, m.second) << "blend mode " << m.first;
    }
}

TEST_F(RenderWrapTest, AutoDetectFollowsTheWorkingSpaceGamma) {
    Set({PARAM_AUTO_DETECT_GAMMA, 1});
    Set({PARAM_GAMMA_CORRECTION, 0});
    for (float gamma : {1.6f, 2.2f, 1.0f}) {
        host.Comp().SetWorkingGamma(gamma);
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        EXPECT_EQ(p.sceneGamma, gamma);
        // 1.5 only separates the three gammas tried here; the exact limit is tested on
        // SceneGammaMeansLinear.
        EXPECT_EQ(p.linear, gamma > 1.5f) << gamma;
    }
    // A failed query leaves the gamma at 0: the workflow stays off, whatever the checkbox says.
    Set({PARAM_GAMMA_CORRECTION, 1});
    // The error injected into the profile query must come back unchanged from RenderWrap.
    host.FailFunction("AEGP_GetNewWorkingSpaceColorProfile", 21);
    myParams p;
    EXPECT_EQ(Render(p), 21);
    EXPECT_EQ(p.sceneGamma, 0.0f);
    EXPECT_FALSE(p.linear);
}

TEST_F(RenderWrapTest, WithoutAutoDetectTheSceneIsNotAsked) {
    Set({PARAM_GAMMA_CORRECTION, 0});
    // Drops the lines logged during set-up, so that the search below sees this render's calls
    // alone.
    host.ClearLog();
    myParams p;
    EXPECT_EQ(Render(p), PF_Err_NONE);
    EXPECT_FALSE(p.linear);
    for (const std::string& line : host.LogLines()) EXPECT_EQ(line.find("ColorProfile"), std::string::npos);
}

}  // namespace
