// The wrap pipeline: the settings it derives from the controls, the frame it
// renders for every View, and how it behaves when the host fails it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/composition.h"
#include "standin/image.h"
#include "standin/instance.h"
#include "standin/render_protocol.h"
#include "support/world_pixels.h"
#include "support/host_fixture.h"
#include "wrap/wrap.h"

namespace {

using velmora_test::ForEachPixel;

// One control value for either fixture. It is a double for every kind of control: Set turns it
// into a checkbox state, a popup entry or a float according to the parameter's registered type.
struct Setting {
    PF_ParamIndex index;
    double value;
};

// ---------------------------------------------------------------- derived settings
// The pipeline run directly on a render context prepared as SmartRender
// prepares it, so that every derived field can be read afterwards.
class RenderWrapTest : public velmora_test::HostTest {
protected:
    static constexpr A_long kSize = 16;

    // Parameter setup has to run before the first Set, which looks up the type of the parameter it
    // changes. Auto-detection is switched off here so that a test sees the scene's gamma only when
    // it asks for it.
    RenderWrapTest() : scope_(host.InstanceContext()) {
        PF_InData setup = host.MakeInData(nullptr);
        PF_OutData setupOut{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &setup, &setupOut, nullptr, nullptr, nullptr),
                  PF_Err_NONE);
        host.Comp().AddLayer(1, "foreground", standin::Image(kSize, kSize));
        host.Comp().SetEffectLayer(1);
        in_ = host.MakeInData(host.InstanceContext());
        Set({PARAM_AUTO_DETECT_GAMMA, 0});
    }

    void Set(const Setting& s) {
        standin::EffectInstance& effect = host.Effect();
        switch (effect.At(s.index).def.param_type) {
        case PF_Param_CHECKBOX: effect.SetCheckbox(s.index, s.value != 0); break;
        case PF_Param_POPUP: effect.SetPopup(s.index, static_cast<A_long>(s.value)); break;
        default: effect.SetFloat(s.index, s.value); break;
        }
    }

    // Makes a 16 by 16 float buffer. It keeps a pointer to in_, so in_ must stay at its address
    // for as long as the buffer lives.
    void InitFloat(QV_EffectWorld& buffer) {
        buffer.width = kSize;
        buffer.height = kSize;
        buffer.in_dataP = &in_;
        buffer.format = PF_PixelFormat_ARGB128;
        ASSERT_EQ(buffer.ActuallyInit(), PF_Err_NONE);
    }

    // A half-transparent foreground over an opaque background, into a cleared output.
    PF_Err Render(myParams& p, bool background = true, const std::function<void()>& beforeWrap = {}) {
        // Pixels are written alpha, red, green, blue: the left eight columns are opaque and the
        // rest have alpha 0, all in the same grey.
        InitFloat(p.fgFloat);
        ForEachPixel(*p.fgFloat.GetWorld(), [](A_long x, A_long, PF_PixelFloat& px) {
            px = PF_PixelFloat{x < kSize / 2 ? 1.0f : 0.0f, 0.5f, 0.5f, 0.5f};
        });
        // With background false, bgFloat is left uninitialised.
        if (background) {
            InitFloat(p.bgFloat);
            ForEachPixel(*p.bgFloat.GetWorld(), [](A_long, A_long, PF_PixelFloat& px) {
                px = PF_PixelFloat{1.0f, 0.8f, 0.4f, 0.2f};
            });
        }
        outputs_.emplace_back();
        InitFloat(outputs_.back());
        p.outP = outputs_.back().GetWorld();
        // The hook runs after the input and output buffers exist, so a fault armed in it hits the
        // pipeline and not the fixture's own allocations.
        if (beforeWrap) beforeWrap();
        return RenderWrap(&in_, &p, &out_);
    }

    standin::Host::Scope scope_;
    PF_InData in_{};
    PF_OutData out_{};
    // Declared after in_ and scope_, so the buffers are destroyed before both. A list keeps
    // earlier elements in place as it grows, which keeps each outP valid after later renders.
    std::list<QV_EffectWorld> outputs_;  // one per render; they stay put
};

// A set of controls and the checks on the myParams that RenderWrap has filled in; check runs after
// the render, while the parameters are still alive.
struct DerivedCase {
    const char* name;
    std::vector<Setting> settings;
    std::function<void(const myParams&)> check;
};

TEST_F(RenderWrapTest, DerivesTheWorkingSettingsFromTheControls) {
    const DerivedCase cases[] = {
        {"Blend With Original 0 truncates to 254",
         {{PARAM_BLEND_WITH_ORIGINAL, 0}},
         [](const myParams& p) {
             // The scaled value stays just below 255, and the cast to an integer drops the
             // fraction, so full strength is 254 and not 255. At 50 the same truncation turns
             // about 127.5 into 127.
             EXPECT_LT(p.opacityD, 255.0);
             EXPECT_EQ(p.opacity, 254);
         }},
        {"Blend With Original 50",
         {{PARAM_BLEND_WITH_ORIGINAL, 50}},
         [](const myParams& p) { EXPECT_EQ(p.opacity, 127); }},
        {"Blend With Original 100",
         {{PARAM_BLEND_WITH_ORIGINAL, 100}},
         [](const myParams& p) { EXPECT_EQ(p.opacity, 0); }},
        {"a small bias is off",
         {{PARAM_BIAS_AMOUNT, 0.39}},
         [](const myParams& p) {
             // 0.39 percent is 0.0039, and even against a full 255 that is only 0.9945, which
             // truncates to 0. The amount itself is kept, but the switch derived from it stays
             // off.
             EXPECT_DOUBLE_EQ(p.biasAmount, 0.0039);
             EXPECT_EQ(p.biasOn, 0);
         }},
        {"a full bias",
         {{PARAM_BIAS_AMOUNT, 100}},
         [](const myParams& p) {
             EXPECT_EQ(p.biasAmount, 1.0);
             EXPECT_EQ(p.biasOn, 254);
         }},
        {"the background view ignores the bias",
         {{PARAM_BIAS_AMOUNT, 100}, {PARAM_VIEW, VIEW_BACKGROUND}},
         [](const myParams& p) {
             // The bias was set to 100, so the zeros come from the view: both forms of the amount
             // are cleared along with the switch.
             EXPECT_EQ(p.biasAmount, 0.0);
             EXPECT_EQ(p.biasAmount255, 0.0);
             EXPECT_EQ(p.biasOn, 0);
         }},
        {"bias gamma 1",
         {{PARAM_BIAS_GAMMA, 1}},
         [](const myParams& p) {
             EXPECT_EQ(p.biasInvGamma, 1.0);
             EXPECT_FALSE(p.biasGammaOn);
         }},
        {"bias gamma 0",
         {{PARAM_BIAS_GAMMA, 0}},
         [](const myParams& p) {
             // Gamma 0 must not lead to a division by zero. The inverse comes out as 100, the
             // reciprocal of 0.01, and the gamma step counts as on.
             EXPECT_DOUBLE_EQ(p.biasInvGamma, 100.0);
             EXPECT_TRUE(p.biasGammaOn);
         }},
        {"widths in pixels",
         {{PARAM_WRAP_WIDTH, 100}, {PARAM_BACKGROUND_BLUR, 10}},
         [](const myParams& p) {
             // At full resolution a width of 100 gives a half width of 50. The three radii are a
             // quarter, a half and the whole of that: 12.5 truncated to 12, then 25 and 50. The
             // blur of 10 is halved to 5 in the same way.
             EXPECT_EQ(p.wrapHalf, 50.0);
             EXPECT_EQ(p.wrapRadii[0], 12);
             EXPECT_EQ(p.wrapRadii[1], 25);
             EXPECT_EQ(p.wrapRadii[2], 50);
             EXPECT_EQ(p.bgRadius, 5.0);
         }},
        {"tint", {{PARAM_TINT_SATURATION, -100}}, [](const myParams& p) { EXPECT_EQ(p.tint, -1.0); }},
        {"saturation",
         {{PARAM_TINT_SATURATION, 100}},
         [](const myParams& p) { EXPECT_EQ(p.tint, 1.0); }},
        {"Gamma Correction decides when nothing is detected",
         {{PARAM_GAMMA_CORRECTION, 1}},
         [](const myParams& p) {
             // With auto-detection off the checkbox alone turns the linear workflow on, and the
             // scene gamma keeps its 0.
             EXPECT_TRUE(p.linear);
             EXPECT_EQ(p.sceneGamma, 0.0f);
         }},
        {"debug values",
         {{PARAM_LEFT, 1.5}, {PARAM_TOP, -2}, {PARAM_RIGHT, 3}, {PARAM_BOTTOM, 4}},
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
        // Reset clears what the previous case set, so the parameters are registered again and
        // auto-detection is switched off again before the case applies its own settings.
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
        // The second case uses different scales, 1/3 across and 1/4 down, so a result that used
        // the vertical one would fail. For 1/2 the half width is 0.5 * 100 * 0.5 = 25 and the blur
        // radius 2.5; for 1/3 the largest radius is 16.67 truncated to 16.
        in_.downsample_x = c.x;
        in_.downsample_y = c.y;
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        EXPECT_EQ(p.downsample, c.factor);
        EXPECT_EQ(p.wrapHalf, c.factor * 100 * 0.5);
        EXPECT_EQ(p.wrapRadii[2], static_cast<A_long>(c.factor * 100 * 0.5));
        EXPECT_EQ(p.bgRadius, c.factor * 10 * 0.5);
    }
}

TEST_F(RenderWrapTest, BlendModesMapToTransferModes) {
    // Entries 3 and 7 are given as bare numbers and fall back to a plain copy, so the table covers
    // 1 to 9 style gaps as well as the named modes.
    const std::pair<A_long, PF_TransferMode> modes[] = {{BLEND_OVER, PF_Xfer_IN_FRONT},
                                                        {BLEND_UNDER, PF_Xfer_BEHIND},
                                                        {3, PF_Xfer_COPY},
                                                        {BLEND_SCREEN, PF_Xfer_SCREEN},
                                                        {BLEND_ADD, PF_Xfer_ADD},
                                                        {BLEND_LIGHTEN, PF_Xfer_LIGHTEN},
                                                        {7, PF_Xfer_COPY},
                                                        {BLEND_MULTIPLY, PF_Xfer_MULTIPLY},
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
    // The checkbox is off while detection is on, so a true linear flag can only come from the
    // scene. 1.6 and 1.0 lie on either side of the 1.5 threshold.
    Set({PARAM_GAMMA_CORRECTION, 0});
    for (float gamma : {1.6f, 2.2f, 1.0f}) {
        host.Comp().SetWorkingGamma(gamma);
        myParams p;
        EXPECT_EQ(Render(p), PF_Err_NONE);
        EXPECT_EQ(p.sceneGamma, gamma);
        EXPECT_EQ(p.linear, gamma > 1.5f) << gamma;
    }
    // A failed query leaves the gamma at 0: the workflow stays off, whatever the checkbox says.
    Set({PARAM_GAMMA_CORRECTION, 1});
    host.FailFunction("AEGP_GetNewWorkingSpaceColorProfile", 21);
    myParams p;
    // The host's error code is passed on unchanged as the result of the render.
    EXPECT_EQ(Render(p), 21);
    EXPECT_EQ(p.sceneGamma, 0.0f);
    EXPECT_FALSE(p.linear);
}

TEST_F(RenderWrapTest, WithoutAutoDetectTheSceneIsNotAsked) {
    Set({PARAM_GAMMA_CORRECTION, 0});
    // Clearing the log first limits the search below to calls made by this render.
    host.ClearLog();
    myParams p;
    EXPECT_EQ(Render(p), PF_Err_NONE);
    EXPECT_FALSE(p.linear);
    for (const std::string& line : host.LogLines())
        EXPECT_EQ(line.find("ColorProfile"), std::string::npos);
}

TEST_F(RenderWrapTest, HostFailuresBecomeTheResultAndNothingIsKept) {
    struct Case {
        const char* name;
        std::function<void(standin::Host&)> fault;
        PF_Err expected;
    };
    const Case cases[] = {
        {"a suite the host cannot supply",
         [](standin::Host& h) { h.MakeSuiteUnavailable(kPFWorldTransformSuite); },
         PF_Err_BAD_CALLBACK_PARAM},
        // Raised by the buffer class and caught by the pipeline.
        {"a scratch buffer cannot be allocated",
         [](standin::Host& h) { h.FailFunction("PF_NewWorld", PF_Err_OUT_OF_MEMORY); },
         PF_Err_OUT_OF_MEMORY},
        {"the background work buffer cannot be made",
         [](standin::Host& h) { h.FailFunction("AEGP_New", 9); }, 9},
        {"a composite fails", [](standin::Host& h) { h.FailFunction("transfer_rect", 12); }, 12},
    };
    // Half bias is well above the cut-off, so these failures are met with the bias switched on.
    Set({PARAM_BIAS_AMOUNT, 50});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            myParams p;
            EXPECT_EQ(Render(p, true, [&] { c.fault(host); }), c.expected);
            // Faults are lifted while p is still alive, so the clean-up in its destructor runs
            // against a working host. The inner block then ends p before the counts below are
            // taken.
            host.ClearFaults();
        }
        EXPECT_EQ(host.Outstanding(standin::Resource::AEGPWorld), 0);
        // Each case adds one output to outputs_, which the fixture keeps, so the expected count
        // rises from 1 to 4. A world beyond that would be one the pipeline had not released.
        EXPECT_EQ(host.Outstanding(standin::Resource::PFWorld), static_cast<long>(outputs_.size()));
        EXPECT_EQ(host.Outstanding(standin::Resource::ParamCheckout), 0);
        // Each live output buffer holds the world suite it will free itself with.
        EXPECT_EQ(host.Outstanding(standin::Resource::Suite), static_cast<long>(outputs_.size()));
    }
}

// Whatever a host call throws into the pipeline comes back as a code: an
// integer as itself, anything else as out of memory.
TEST_F(RenderWrapTest, ExceptionsBecomeThePipelinesCodes) {
    using CheckoutParam =
        PF_Err (*)(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*);
    // The replacement callback is a plain function pointer, as PF_InData requires; the unary plus
    // on each lambda makes that conversion explicit.
    struct Case {
        const char* what;
        CheckoutParam checkout;
        PF_Err expected;
    };
    const Case cases[] = {
        {"integer",
         +[](PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*) -> PF_Err {
             // The thrown type matters: a catch clause does not convert between integer types, so
             // the value is thrown as an A_long and not as a bare int.
             throw A_long{77};
         },
         77},
        {"bad_alloc",
         +[](PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*) -> PF_Err {
             throw std::bad_alloc();
         },
         PF_Err_OUT_OF_MEMORY},
        {"other",
         +[](PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*) -> PF_Err {
             throw std::runtime_error("x");
         },
         PF_Err_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        myParams p;
        EXPECT_EQ(Render(p, true, [&] { in_.inter.checkout_param = c.checkout; }), c.expected);
        // Restores the real callback for the next case. in_ is assigned in place, so the buffers
        // that point to it, in p and in outputs_, still find it at the same address.
        in_ = host.MakeInData(host.InstanceContext());
    }
}

// ---------------------------------------------------------------- frames
// Whole frames through the host's render protocol. The foreground is an
// opaque grey square in a transparent layer, the background a flat colour of
// the same size; both are 8-bit values, so 8-bit and float renders start
// from the same pixels.
constexpr A_long kFrame = 24;
// The square covers pixels 6 to 17, twelve on each axis, with six transparent pixels on every
// side.
constexpr A_long kSquareFrom = 6, kSquareTo = 18;  // [from, to) on both axes
constexpr A_long kRow = 12;                        // the row the checks walk along
constexpr float kGrey = 64 / 255.0f;
// The same colour as the 8-bit background pixel 255, 153, 102, 102 in the WrapFrameTest
// constructor; the two have to change together.
const PF_PixelFloat kBackground = {1.0f, 153 / 255.0f, 102 / 255.0f, 102 / 255.0f};

bool InSquare(A_long x, A_long y) {
    return x >= kSquareFrom && x < kSquareTo && y >= kSquareFrom && y < kSquareTo;
}

// The wrap matte on row kRow when Wrap Width 8 and Debug Top 1 select the
// radius-1 matte: three passes of a 3-pixel box per axis form the kernel
// (1 3 6 7 6 3 1) / 27, so the matte is the share of that kernel that falls
// inside the square. The row lies more than 3 pixels from the top and bottom
// edges, so only the horizontal share counts.
float Matte(A_long x) {
    static const int kWeights[7] = {1, 3, 6, 7, 6, 3, 1};
    int inside = 0;
    for (int k = -3; k <= 3; ++k) {
        // Counts the weights that land in the square. At x = 6 the offsets 0 to 3 do, 7 + 6 + 3 +
        // 1 = 17, so the matte is 17/27; at x = 9 all seven do and it reaches 1.
        if (x + k >= kSquareFrom && x + k < kSquareTo) inside += kWeights[k + 3];
    }
    return inside / 27.0f;
}

// How much of the background the wrap lets through at x, at opacity o/255.
float WrapShare(A_long x, int opacity = 254) { return opacity / 255.0f * (1.0f - Matte(x)); }

// Screen of the background over the grey foreground, weighted by the share.
float ScreenOverGrey(float share, float background) {
    // Screen is 1 - (1 - a)(1 - b), which equals a + b(1 - a); the share scales only the added
    // part. At x = 6 the share is about 0.369, so red becomes 0.251 + 0.369 * 0.6 * 0.749, about
    // 0.417.
    return kGrey + share * background * (1.0f - kGrey);
}

using Expect = std::function<PF_PixelFloat(A_long x)>;

// One view with its controls and a formula for the expected pixel. Check runs it at both depths,
// so the formula is written in float and the 8-bit rounding is left to ExpectChannel.
struct FrameCase {
    const char* name;
    bool background;
    std::vector<Setting> settings;
    Expect expected;  // along row kRow; colour is not compared where alpha is 0
};

class WrapFrameTest : public velmora_test::HostTest {
protected:
    WrapFrameTest() {
        PF_InData setup = host.MakeInData(nullptr);
        PF_OutData setupOut{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &setup, &setupOut, nullptr, nullptr, nullptr),
                  PF_Err_NONE);
        // The foreground starts as zeroed, transparent pixels, and only the square is filled in
        // below. The background is one opaque colour throughout.
        std::vector<PF_Pixel> fg(kFrame * kFrame), bg(kFrame * kFrame, PF_Pixel{255, 153, 102, 102});
        for (A_long y = 0; y < kFrame; ++y) {
            for (A_long x = 0; x < kFrame; ++x) {
                if (InSquare(x, y)) fg[y * kFrame + x] = PF_Pixel{255, 64, 64, 64};
            }
        }
        host.Comp().AddLayer(1, "foreground", standin::Image::From8(kFrame, kFrame, fg));
        host.Comp().AddLayer(2, "background", standin::Image::From8(kFrame, kFrame, bg));
        host.Comp().SetEffectLayer(1);
    }

    standin::FrameResult Render(A_short depth, bool background,
                                const std::vector<Setting>& settings) {
        standin::FrameRequest request;
        request.depth = depth;
        // Defaults shared by the frame tests: width 8 and Debug Top 1 select the matte that Matte
        // models, and gamma handling and blur are off so that they do not disturb the formulas.
        // The background control takes layer 2, or 0 for none.
        request.overrides = {{PARAM_BACKGROUND_LAYER, background ? 2.0 : 0.0},
                             {PARAM_AUTO_DETECT_GAMMA, 0},
                             {PARAM_GAMMA_CORRECTION, 0},
                             {PARAM_WRAP_WIDTH, 8},
                             {PARAM_TOP, 1},
                             {PARAM_BACKGROUND_BLUR, 0}};
        // Case settings go after the defaults. Tests that override a default, such as PARAM_TOP 0,
        // depend on the later entry for a parameter taking effect.
        for (const Setting& s : settings) request.overrides.emplace_back(s.index, s.value);
        return standin::RenderFrame(host, request);
    }

    // The output pixel, in float whatever the depth.
    static PF_PixelFloat At(const standin::FrameResult& r, A_short depth, A_long x, A_long y) {
        if (depth == 32) return r.output.At(x, y);
        // Only the 8-bit result is stored as a flat array, row by row, so the index is y * 24 + x;
        // at() throws if the array is shorter than that.
        const PF_Pixel& p = r.output8.at(static_cast<size_t>(y) * kFrame + x);
        return PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
    }

    // 8-bit output truncates: a value v arrives as floor(v * 255) / 255.
    static void ExpectChannel(float actual, float expected, A_short depth, const char* channel) {
        if (depth == 32) {
            EXPECT_NEAR(actual, expected, 2e-6f) << channel;
        } else {
            // Eight bits cannot hold values outside 0 to 1, so the expectation is clamped before
            // it is truncated: 0.417 becomes floor(106.3) = 106. The tolerance allows one step
            // either way, with a little slack for float error.
            const float clamped = std::min(std::max(expected, 0.0f), 1.0f);
            EXPECT_NEAR(actual * 255.0f, std::floor(clamped * 255.0f), 1.001f) << channel;
        }
    }

    void Check(const FrameCase& c) {
        for (A_short depth : {A_short(8), A_short(32)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << depth << "-bit");
            const standin::FrameResult r = Render(depth, c.background, c.settings);
            ASSERT_EQ(r.err, PF_Err_NONE);
            ASSERT_TRUE(r.rendered);
            // The columns follow the matte's slope: 2 is beyond the kernel's reach, 5 and 6 lie on
            // either side of the edge, 6 to 8 are partly covered, and 9 and 12 are fully inside,
            // where the wrap has dropped to nothing.
            for (A_long x : {2, 5, 6, 7, 8, 9, 12}) {
                SCOPED_TRACE(testing::Message() << "x " << x);
                const PF_PixelFloat want = c.expected(x);
                const PF_PixelFloat got = At(r, depth, x, kRow);
                ExpectChannel(got.alpha, want.alpha, depth, "alpha");
                if (want.alpha == 0.0f) continue;
                ExpectChannel(got.red, want.red, depth, "red");
                ExpectChannel(got.green, want.green, depth, "green");
                ExpectChannel(got.blue, want.blue, depth, "blue");
            }
            // Checked after each depth, so a resource left behind is reported with the case and
            // depth that caused it.
            EXPECT_EQ(host.Leaks(), "");
        }
    }
};

// The foreground as the frame shows it: grey inside the square, transparent outside.
PF_PixelFloat Foreground(A_long x) {
    return InSquare(x, kRow) ? PF_PixelFloat{1, kGrey, kGrey, kGrey} : PF_PixelFloat{0, 0, 0, 0};
}

TEST_F(WrapFrameTest, EveryViewWithABackground) {
    const FrameCase cases[] = {
        {"Background", true, {{PARAM_VIEW, VIEW_BACKGROUND}}, [](A_long) { return kBackground; }},
        {"Wrap Matte",
         true,
         {{PARAM_VIEW, VIEW_WRAP_MATTE}},
         [](A_long x) {
             // This view shows a hard-edged square: pixels 6 to 8 are full white, although the
             // blurred matte is below 1 there.
             const float grey = InSquare(x, kRow) ? 1.0f : 0.0f;
             return PF_PixelFloat{1, grey, grey, grey};
         }},
        {"Wrap Solo",
         true,
         {{PARAM_VIEW, VIEW_WRAP_SOLO}},
         [](A_long x) {
             // The share goes into alpha and the colour stays unmultiplied. At x = 6 alpha is
             // about 0.369 with the full background colour; from x = 9 inward alpha is 0 and the
             // colour is skipped.
             const float a = InSquare(x, kRow) ? WrapShare(x) : 0.0f;
             return PF_PixelFloat{a, kBackground.red, kBackground.green, kBackground.blue};
         }},
        {"Wrap on Black",
         true,
         {{PARAM_VIEW, VIEW_WRAP_ON_BLACK}},
         [](A_long x) {
             // Here the same share is multiplied into the colour and alpha is 1: red at x = 6 is
             // 0.369 * 0.6, about 0.221.
             const float a = InSquare(x, kRow) ? WrapShare(x) : 0.0f;
             return PF_PixelFloat{1, a * kBackground.red, a * kBackground.green,
                                  a * kBackground.blue};
         }},
        {"Final Composite",
         true,
         {{PARAM_VIEW, VIEW_FINAL_COMPOSITE}},
         [](A_long x) {
             // The foreground's alpha decides the composite's, so the wrap adds nothing outside
             // the square even though a background is present.
             if (!InSquare(x, kRow)) return PF_PixelFloat{0, 0, 0, 0};
             const float s = WrapShare(x);
             return PF_PixelFloat{1, ScreenOverGrey(s, kBackground.red),
                                  ScreenOverGrey(s, kBackground.green),
                                  ScreenOverGrey(s, kBackground.blue)};
         }},
        {"Final Composite at Blend With Original 50",
         true,
         {{PARAM_VIEW, VIEW_FINAL_COMPOSITE}, {PARAM_BLEND_WITH_ORIGINAL, 50}},
         [](A_long x) {
             if (!InSquare(x, kRow)) return PF_PixelFloat{0, 0, 0, 0};
             // 127 is the opacity that Blend With Original 50 truncates to; it cuts the share at x
             // = 6 from about 0.369 to 0.184.
             const float s = WrapShare(x, 127);
             return PF_PixelFloat{1, ScreenOverGrey(s, kBackground.red),
                                  ScreenOverGrey(s, kBackground.green),
                                  ScreenOverGrey(s, kBackground.blue)};
         }},
        {"Final Composite at Blend With Original 100",
         true,
         {{PARAM_VIEW, VIEW_FINAL_COMPOSITE}, {PARAM_BLEND_WITH_ORIGINAL, 100}},
         Foreground},
        {"Wrap Matte with half the luminance bias",
         true,
         {{PARAM_VIEW, VIEW_WRAP_MATTE}, {PARAM_BIAS_AMOUNT, 50}},
         [](A_long x) {
             // Half the bias mixes white with the foreground's luminance: 0.5 + 0.5 * 0.251 gives
             // about 0.625 inside the square.
             const float grey = InSquare(x, kRow) ? 0.5f + 0.5f * kGrey : 0.0f;
             return PF_PixelFloat{1, grey, grey, grey};
         }},
        {"Background ignores the luminance bias",
         true,
         {{PARAM_VIEW, VIEW_BACKGROUND}, {PARAM_BIAS_AMOUNT, 100}},
         [](A_long) { return kBackground; }},
        {"Background desaturated by Tint -100",
         true,
         {{PARAM_VIEW, VIEW_BACKGROUND}, {PARAM_TINT_SATURATION, -100}},
         [](A_long) {
             // The weights are the Rec. 709 ones for green, red and blue. For this background they
             // give 0.286 + 0.128 + 0.029, about 0.443, in all three channels.
             const float y = 0.4f * 0.7152f + 0.6f * 0.2126f + 0.4f * 0.0722f;
             return PF_PixelFloat{1, y, y, y};
         }},
        {"Background saturated by Tint +100",
         true,
         {{PARAM_VIEW, VIEW_BACKGROUND}, {PARAM_TINT_SATURATION, 100}},
         // hue 0, lightness 0.5, saturation 0.2 doubled to 0.4
         [](A_long) {
             // At lightness 0.5 a saturation of 0.4 puts the channels 0.2 above and below the
             // middle, hence 0.7 for red and 0.3 for the other two.
             return PF_PixelFloat{1, 0.7f, 0.3f, 0.3f};
         }},
    };
    for (const FrameCase& c : cases) Check(c);
}

TEST_F(WrapFrameTest, EveryViewWithoutABackground) {
    // Without a background three of the views are wholly transparent, and that includes Wrap on
    // Black, which does not turn into opaque black.
    const Expect nothing = [](A_long) { return PF_PixelFloat{0, 0, 0, 0}; };
    const FrameCase cases[] = {
        {"Background", false, {{PARAM_VIEW, VIEW_BACKGROUND}}, nothing},
        {"Wrap Matte",
         false,
         {{PARAM_VIEW, VIEW_WRAP_MATTE}},
         [](A_long x) {
             // The matte depends on the foreground alone, so this view is the same with and
             // without a background.
             const float grey = InSquare(x, kRow) ? 1.0f : 0.0f;
             return PF_PixelFloat{1, grey, grey, grey};
         }},
        {"Wrap Solo", false, {{PARAM_VIEW, VIEW_WRAP_SOLO}}, nothing},
        {"Wrap on Black", false, {{PARAM_VIEW, VIEW_WRAP_ON_BLACK}}, nothing},
        {"Final Composite", false, {{PARAM_VIEW, VIEW_FINAL_COMPOSITE}}, Foreground},
        // Linearised on the way in, back on the way out: the exponents are not
        // exact reciprocals, so the grey comes back a little darker.
        {"Final Composite in linear light",
         false,
         {{PARAM_VIEW, VIEW_FINAL_COMPOSITE}, {PARAM_GAMMA_CORRECTION, 1}},
         [](A_long x) {
             if (!InSquare(x, kRow)) return PF_PixelFloat{0, 0, 0, 0};
             // The exponents multiply to about 1.0101, so 0.2510 comes back as about 0.2475; in 8
             // bits that is 63 where the source had 64.
             const float g = std::pow(std::pow(kGrey, 2.222222f), 0.45454545f);
             return PF_PixelFloat{1, g, g, g};
         }},
    };
    for (const FrameCase& c : cases) Check(c);
}

TEST_F(WrapFrameTest, DebugTopClampsTheBackgroundBeforeTheWrap) {
    // Exposure 2 lifts the background's red above 1; only the clamp brings it back.
    for (double top : {1.0, 0.0}) {
        SCOPED_TRACE(top);
        // Rendered in float only, because an 8-bit frame could not show a value above 1. Exposure
        // 2 doubles the colour, taking red from 0.6 to 1.2 and green from 0.4 to 0.8.
        const standin::FrameResult r =
            Render(32, true, {{PARAM_VIEW, VIEW_WRAP_SOLO}, {PARAM_EXPOSURE, 2}, {PARAM_TOP, top}});
        ASSERT_EQ(r.err, PF_Err_NONE);
        // The first column inside the square has wrap to show; deeper in, alpha falls towards 0
        // and the colour would say little.
        const PF_PixelFloat edge = r.output.At(kSquareFrom, kRow);
        EXPECT_GT(edge.alpha, 0.0f);
        // With Debug Top on, red is cut back to 1; with it off, 1.2 passes through. Green stays
        // below 1 and is the same either way, which shows that the clamp is not a general scaling.
        EXPECT_NEAR(edge.red, top != 0 ? 1.0f : 2 * kBackground.red, 1e-6f);
        EXPECT_NEAR(edge.green, 2 * kBackground.green, 1e-6f);
    }
}

TEST_F(WrapFrameTest, TheWrapLiesInsideTheForegroundAndFadesInward) {
    // With the three radii merged (Debug Top 0), as the effect is normally used.
    std::vector<float> reach;
    // Widths 8 and 16 give the radii 1, 2, 4 and 2, 4, 8, so the second render has the broader
    // fall-off.
    for (double width : {8.0, 16.0}) {
        SCOPED_TRACE(width);
        const standin::FrameResult r = Render(
            32, true, {{PARAM_VIEW, VIEW_WRAP_SOLO}, {PARAM_TOP, 0}, {PARAM_WRAP_WIDTH, width}});
        ASSERT_EQ(r.err, PF_Err_NONE);
        for (A_long x = 0; x < kFrame; ++x) {
            if (!InSquare(x, kRow)) {
                EXPECT_EQ(r.output.At(x, kRow).alpha, 0.0f) << x;
            }
        }
        const auto wrap = [&](A_long x) { return r.output.At(x, kRow).alpha; };
        EXPECT_GT(wrap(kSquareFrom), 0.3f);
        // The comparison stops at column 11, the middle of the square. Past it the opposite edge
        // would make the wrap rise again.
        for (A_long x = kSquareFrom; x + 1 < kFrame / 2; ++x) EXPECT_GT(wrap(x), wrap(x + 1)) << x;
        // Column 9, three pixels in from the edge, is where the two widths are compared once both
        // have rendered.
        reach.push_back(wrap(kSquareFrom + 3));
    }
    EXPECT_GT(reach[1], reach[0]);  // a wider wrap reaches deeper into the foreground
}

TEST_F(WrapFrameTest, AFailingParameterCheckoutLeavesOnlyTheUnguardedSteps) {
    // The 24th check-out is Blend With Original (index 25; the background layer is skipped).
    struct Case {
        A_long view;
        Expect expected;
    };
    const Case cases[] = {
        {VIEW_FINAL_COMPOSITE, Foreground},
        {VIEW_WRAP_MATTE,
         [](A_long) {
             // Once the check-out has failed, the matte view is white everywhere, also outside the
             // square, where a normal render is black.
             return PF_PixelFloat{1, 1, 1, 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        // The fault and log of the previous view are dropped first, so the count of 24 and the
        // search for fault lines both start afresh.
        host.ClearFaults();
        host.ClearLog();
        host.FailFunction("checkout_param", 31, 24);
        const standin::FrameResult r = Render(32, true, {{PARAM_VIEW, double(c.view)}});
        // The error is reported, yet the frame still holds what the remaining steps wrote, and the
        // loop below pins those pixels.
        EXPECT_EQ(r.err, 31);
        for (A_long x = 0; x < kFrame; ++x) {
            const PF_PixelFloat want = c.expected(x);
            const PF_PixelFloat got = r.output.At(x, kRow);
            EXPECT_EQ(got.alpha, want.alpha) << x;
            if (want.alpha != 0.0f) {
                // Both expected pictures are grey, so red stands for all three channels.
                EXPECT_NEAR(got.red, want.red, 1e-6f) << x;
            }
        }
        // Exactly one check-out failed: the later ones were never asked for.
        const auto lines = host.LogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "fault: checkout_param"), 1);
        EXPECT_EQ(host.Leaks(), "");
    }
}

}  // namespace
