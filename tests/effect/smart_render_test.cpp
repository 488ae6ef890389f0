// One frame end to end on the stand-in host: what the render checks out and
// gives back, how the input and a background of another size reach the float
// buffers, and that every failure of a host call leaves nothing behind.
#include <algorithm>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "render/smart_render.h"
#include "ids/effect_ids.h"
#include "support/effect_frames.h"
#include "support/rects.h"
#include "support/world_pixels.h"

namespace {

using standin::FrameRequest;
using standin::FrameResult;
using standin::Host;
using standin::Image;
using velmora_test::Pattern;
using velmora_test::SameRect;

// Exact on purpose: used where the values must come through without any arithmetic that could
// round them.
bool SamePixel(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Bytes become floats by a multiplication with the float nearest 1/255,
// which may differ from the division in the last bit.
bool NearPixel(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    // The tolerance is far below one byte step, which is about 0.0039, so a pixel that is off by a
    // single 8-bit level is still caught.
    const auto near = [](float x, float y) { return x - y < 1e-6f && y - x < 1e-6f; };
    return near(a.alpha, b.alpha) && near(a.red, b.red) && near(a.green, b.green) &&
           near(a.blue, b.blue);
}

// Settings under which the frame is the input unchanged: no linear
// workflow, Final Composite.
std::vector<std::pair<PF_ParamIndex, double>> Neutral() {
    return {{PARAM_AUTO_DETECT_GAMMA, 0},
            {PARAM_GAMMA_CORRECTION, 0},
            {PARAM_VIEW, VIEW_FINAL_COMPOSITE}};
}

TEST(Placement, TheWorkedExample) {
    PF_EffectWorld input{};
    input.width = 1000;
    input.height = 500;
    input.extent_hint = {0, 0, 1000, 500};
    PF_EffectWorld background{};
    background.width = 1920;
    background.height = 1080;
    PF_EffectWorld output{};
    struct Case {
        const char* what;
        A_long bgX, bgY;
        bool collapsed;
        A_long outX, outY;
        PF_Rect src, dst;
    };
    // src is the window taken from the background world and dst where it lands, both of the
    // input's size, 1000 x 500. A negative origin moves the window in by its amount: -20 gives a
    // left edge of 20 and a right edge of 1020. A positive one leaves it at 0. Uncollapsed, dst
    // starts at 0; collapsed, it starts at the background's origin minus the output's, so -20 - 0
    // gives -20 to 980, and -20 - (-20) gives 0 to 1000.
    const Case cases[] = {
        {"origin 0", 0, 0, false, 0, 0, {0, 0, 1000, 500}, {0, 0, 1000, 500}},
        {"negative origin", -20, -10, false, 0, 0, {20, 10, 1020, 510}, {0, 0, 1000, 500}},
        {"collapsed, output at the same origin",
         -20,
         -10,
         true,
         -20,
         -10,
         {20, 10, 1020, 510},
         {0, 0, 1000, 500}},
        {"collapsed, output at 0", -20, -10, true, 0, 0, {20, 10, 1020, 510}, {-20, -10, 980, 490}},
        {"positive origin is no offset into the world",
         7,
         3,
         false,
         0,
         0,
         {0, 0, 1000, 500},
         {0, 0, 1000, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The worlds are shared by the cases, so each case sets all four origins; the sizes stay
        // as set above.
        background.origin_x = c.bgX;
        background.origin_y = c.bgY;
        output.origin_x = c.outX;
        output.origin_y = c.outY;
        const BackgroundPlacement p = ComputePlacement(input, background, c.collapsed, output);
        EXPECT_TRUE(SameRect(p.src, c.src));
        EXPECT_TRUE(SameRect(p.dst, c.dst));
    }
}

// A host with the effect on a 20 x 10 layer and, as layer 2, a background.
struct Scene {
    // The tests fill this by position: foreground flags, x, y, then background width, height,
    // flags, x, y. The fields are all integers, so reordering them would still compile and quietly
    // change the scenes.
    AEGP_LayerFlags fgFlags = 0;
    A_long fgX = 0, fgY = 0;
    A_long bgWidth = 0, bgHeight = 0;  // 0: no background chosen
    AEGP_LayerFlags bgFlags = 0;
    A_long bgX = 0, bgY = 0;
};

constexpr A_long kInputWidth = 20, kInputHeight = 10;

// Builds a fresh host each time, so neither faults nor logs carry over from one run to the next.
// The check is an EXPECT because a fatal assertion works only in functions returning void.
std::unique_ptr<Host> MakeHost(const Scene& s, const std::string& prefs) {
    auto host = std::make_unique<Host>();
    EXPECT_EQ(velmora_test::ApplyEffect(*host, prefs), PF_Err_NONE);
    host->Comp().AddLayer(1, "fg", Pattern(kInputWidth, kInputHeight, 1), s.fgX, s.fgY, s.fgFlags);
    host->Comp().SetEffectLayer(1);
    // The width alone decides whether a background exists; with 0 the parameter is left as applied
    // and the height is ignored.
    if (s.bgWidth > 0) {
        host->Comp().AddLayer(2, "bg", Pattern(s.bgWidth, s.bgHeight, 2), s.bgX, s.bgY, s.bgFlags);
        host->Effect().SetLayer(PARAM_BACKGROUND_LAYER, 2);
    }
    return host;
}

class SmartRenderTest : public velmora_test::HostTest {};

// The host's own pre-render record is taken away before the render.
PF_Err EntryWithoutRecord(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                          PF_LayerDef* output, void* extra) {
    // Only the render command gets its pointer cleared. The pre-render passes through unchanged,
    // so the effect still creates its record as usual.
    if (cmd == PF_Cmd_SMART_RENDER)
        static_cast<PF_SmartRenderExtra*>(extra)->input->pre_render_data = nullptr;
    return EntryPointFunc(cmd, in, out, params, output, extra);
}

TEST_F(SmartRenderTest, FramesItCannotRenderTouchNothing) {
    struct Case {
        const char* what;
        bool dropRecord;
        A_short depth;
        PF_Err expected;
    };
    const Case cases[] = {
        {"no pre-render record", true, 8, PF_Err_NONE},
        // 16-bit pixels read as float would be garbage.
        {"16 bits per channel", false, 16, PF_Err_BAD_CALLBACK_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.bgWidth = 8;
        scene.bgHeight = 6;
        auto h = MakeHost(scene, prefs_dir.path());
        if (c.dropRecord) h->SetEntryPoint(EntryWithoutRecord);
        // Both faults are traps. The frame must end before it checks out pixels or output, so
        // neither may fire, and an error of 99 would show that it went too far.
        h->FailFunction("checkout_layer_pixels", 99);
        h->FailFunction("checkout_output", 99);
        FrameRequest request;
        request.depth = c.depth;
        const FrameResult r = standin::RenderFrame(*h, request);
        // Makes sure that the render command was sent at all; otherwise untouched traps would
        // prove nothing.
        ASSERT_TRUE(r.rendered);
        EXPECT_EQ(r.render_err, c.expected);
        EXPECT_FALSE(h->FaultFired());
        EXPECT_EQ(h->Leaks(), "");
    }
}

TEST_F(SmartRenderTest, TheInputReachesTheOutputExactlyAtBothDepths) {
    const Image input = Pattern(kInputWidth, kInputHeight, 1);
    for (A_short depth : {8, 32}) {
        SCOPED_TRACE(depth);
        auto h = MakeHost(Scene{}, prefs_dir.path());
        FrameRequest request;
        request.depth = depth;
        request.overrides = Neutral();
        // The output starts out filled with known values, so a pixel the effect never wrote shows
        // up as a difference.
        request.output_fill = FrameRequest::Fill::Sentinel;
        const FrameResult r = standin::RenderFrame(*h, request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        ASSERT_EQ(r.output.width, kInputWidth);
        ASSERT_EQ(r.output.height, kInputHeight);
        // Differences are counted, so a broken frame gives one failure and not up to 200, one for
        // each pixel.
        int wrong = 0;
        for (int y = 0; y < kInputHeight; ++y)
            for (int x = 0; x < kInputWidth; ++x)
                wrong += !SamePixel(r.output.At(x, y), input.At(x, y));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(h->Leaks(), "");
    }
}

// Float worlds of the input's size as the effect gives them back, so that the
// background buffer can be seen after the frame.
std::vector<Image>* g_released = nullptr;
// The host's own table, kept because the replacement below is a plain function and has to find the
// real functions somewhere. It must be set before the replacement can be called.
const PF_WorldSuite2* g_hostWorlds = nullptr;

// Stands in for the suite's dispose function. The size and the pixel format are checked before the
// pixels are read as floats, since the effect may also release worlds of another size or depth.
// The copy is taken before the disposal, after which the pixels are gone, and the call always goes
// on to the host, so its count of open worlds stays right. With no list set, it only forwards.
PF_Err DisposeAndKeep(PF_ProgPtr ref, PF_EffectWorld* w) {
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    if (g_released && w->width == kInputWidth && w->height == kInputHeight &&
        g_hostWorlds->PF_GetPixelFormat(w, &format) == PF_Err_NONE &&
        format == PF_PixelFormat_ARGB128) {
        Image copy(w->width, w->height);
        for (A_long y = 0; y < w->height; ++y)
            for (A_long x = 0; x < w->width; ++x)
                copy.At(x, y) = velmora_test::At<PF_PixelFloat>(*w, x, y);
        g_released->push_back(copy);
    }
    return g_hostWorlds->PF_DisposeWorld(ref, w);
}

TEST_F(SmartRenderTest, TheBackgroundLandsAtTheInputsSizeFromItsOrigin) {
    const AEGP_LayerFlags C = AEGP_LayerFlag_COLLAPSE;
    struct Case {
        const char* what;
        Scene scene;
        // The size and the offset describe what the host is expected to render, from which the
        // expected buffer is built.
        A_long worldWidth, worldHeight;  // the background world the host renders
        A_long offsetX, offsetY;         // its pixel (0, 0) in the layer's image
    };
    const Case cases[] = {
        {"same size", {0, 0, 0, 20, 10, 0, 0, 0}, 20, 10, 0, 0},
        {"larger: its top-left window", {0, 0, 0, 26, 13, 0, 0, 0}, 26, 13, 0, 0},
        {"smaller: the rest stays clear", {0, 0, 0, 8, 6, 0, 0, 0}, 8, 6, 0, 0},
        // Both in composition space: the background's part under the input,
        // at (30, 40) .. (33, 44), is its columns 5.. and rows 2...
        {"collapsed", {C, 30, 40, 8, 6, C, 25, 38}, 3, 4, 5, 2},
    };
    for (const Case& c : cases) {
        for (A_short depth : {8, 32}) {
            SCOPED_TRACE(std::string(c.what) + ", depth " + std::to_string(depth));
            auto h = MakeHost(c.scene, prefs_dir.path());
            const void* table = nullptr;
            ASSERT_EQ(h->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &table), kSPNoError);
            g_hostWorlds = static_cast<const PF_WorldSuite2*>(table);
            // The whole table is copied and one entry replaced, so the other world functions still
            // go straight to the host. The host is given a pointer to this local, which therefore
            // has to outlive the frame.
            PF_WorldSuite2 keeping = *g_hostWorlds;
            keeping.PF_DisposeWorld = DisposeAndKeep;
            h->RegisterSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &keeping);
            std::vector<Image> released;
            g_released = &released;

            FrameRequest request;
            request.depth = depth;
            request.overrides = Neutral();
            const FrameResult r = standin::RenderFrame(*h, request);
            // Cleared as soon as the frame is done, since the list it points to goes away at the
            // end of this pass.
            g_released = nullptr;
            // Pairs with the acquire above, so that the test's own hold on the suite is gone
            // before leaks are checked.
            h->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
            ASSERT_EQ(r.err, PF_Err_NONE);
            EXPECT_EQ(h->Leaks(), "");

            const Image bg = Pattern(c.scene.bgWidth, c.scene.bgHeight, 2);
            Image expected(kInputWidth, kInputHeight);
            // Copies only the part that both worlds cover. A 26 x 13 background is cut to 20 x 10;
            // an 8 x 6 one fills 48 pixels and the others stay as the new image has them. In the
            // collapsed case, expected pixel (0, 0) is pixel (5, 2) of the pattern and 3 x 4
            // pixels are copied.
            for (A_long y = 0; y < std::min(c.worldHeight, kInputHeight); ++y)
                for (A_long x = 0; x < std::min(c.worldWidth, kInputWidth); ++x)
                    expected.At(x, y) = bg.At(x + c.offsetX, y + c.offsetY);
            // The effect may release several float worlds of this size, and the test cannot tell
            // them apart, so one match is enough. Only 8-bit sources pass through the conversion
            // from bytes and need the tolerance.
            const bool found = std::any_of(released.begin(), released.end(), [&](const Image& w) {
                return std::equal(w.pixels.begin(), w.pixels.end(), expected.pixels.begin(),
                                  depth == 8 ? NearPixel : SamePixel);
            });
            EXPECT_TRUE(found) << released.size() << " input-sized float worlds released";
        }
    }
}

// Takes the function name from the first fault line of the log. The prefix is 12 characters long,
// so in "fault: call 12 copy" the search starts at the number, finds the space after it and
// returns "copy". The result is empty when no call was failed.
std::string FaultedCall(const Host& h) {
    for (const std::string& line : h.LogLines()) {
        const std::string prefix = "fault: call ";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        return line.substr(line.find(' ', prefix.size()) + 1);
    }
    return "";
}

TEST_F(SmartRenderTest, EveryFailingHostCallLeavesNothingBehind) {
    const AEGP_LayerFlags C = AEGP_LayerFlag_COLLAPSE;
    struct Case {
        const char* what;
        Scene scene;
        A_short depth;
    };
    const Case cases[] = {
        {"8-bit, background to place", {0, 0, 0, 26, 13, 0, 0, 0}, 8},
        {"8-bit, background of the input's size", {0, 0, 0, 20, 10, 0, 0, 0}, 8},
        {"float, collapsed background to place", {C, 30, 40, 8, 6, C, 25, 38}, 32},
        {"float, no background", {}, 32},
    };
    constexpr PF_Err kInjected = 77;
    // The render's copies, fills and disposals, whose failure leaves the
    // frame's result as it is.
    const std::set<std::string> kUnchecked = {"copy", "fill", "PF_DisposeWorld", "AEGP_Dispose"};
    const std::string kMissingSuite = "Not able to acquire AEFX Suite.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRequest request;
        request.depth = c.depth;
        request.output_fill = FrameRequest::Fill::Sentinel;

        // One entry for each failed call: its name, what the frame gave, and whether the user was
        // shown the message about the suite.
        struct Run {
            std::string fn;
            FrameResult result;
            bool shownMissingSuite;
        };
        std::vector<Run> runs;
        bool succeeded = false;
        // Fails the first call, then the second, and so on, each on a new host. The run in which
        // no fault fires has gone past the last call; it must succeed, and it ends the loop. The
        // bound only keeps a host that never gets there from looping forever, and the assertion
        // after the loop reports that.
        for (long n = 1; n < 1000 && !succeeded; ++n) {
            auto h = MakeHost(c.scene, prefs_dir.path());
            h->FailNthCall(n, kInjected);
            FrameResult r = standin::RenderFrame(*h, request);
            if (!h->FaultFired()) {
                EXPECT_EQ(r.err, PF_Err_NONE);
                EXPECT_TRUE(r.rendered);
                EXPECT_EQ(h->Leaks(), "");
                succeeded = true;
                break;
            }
            const std::string fn = FaultedCall(*h);
            SCOPED_TRACE("call " + std::to_string(n) + ": " + fn);
            const auto shown = h->ShownToUser();
            const bool missing = std::find(shown.begin(), shown.end(), kMissingSuite) != shown.end();
            const std::string leaks = h->Leaks();

            // Matched by prefix, because the logged name goes on with the suite and its version.
            if (fn.rfind("AcquireSuite", 0) == 0) {
                // Raised by the suite handler (516) or the scoped world suite (13).
                EXPECT_TRUE(r.err == PF_Err_BAD_CALLBACK_PARAM || r.err == A_Err_MISSING_SUITE)
                    << r.err;
            } else if (kUnchecked.count(fn) != 0) {
                EXPECT_EQ(r.err, PF_Err_NONE);
            } else {
                EXPECT_EQ(r.err, kInjected);
            }
            // Whatever failed, everything the host handed out came back.
            EXPECT_EQ(leaks, "");
            // Holds in one direction only: the message implies this error, but the error may come
            // without the message. That the message appears at all is checked once for each case,
            // after the loop.
            if (missing) {
                EXPECT_EQ(r.err, A_Err_MISSING_SUITE);
            }
            // Every failing pass adds exactly one entry, so entry i belongs to call i + 1. The
            // output check below relies on this.
            runs.push_back({fn, std::move(r), missing});
        }
        ASSERT_TRUE(succeeded);
        // Guards against a sweep that passes because hardly any calls were counted.
        ASSERT_GT(runs.size(), 10u);
        EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                                [](const Run& run) { return run.shownMissingSuite; }));

        if (c.depth != 8) continue;
        // The host's 8-bit output is written by the final conversion alone.
        size_t finalConversion = 0;
        // Each match overwrites the one before, so the last such call remains. Index 0 doubles as
        // "not found", which the assertion rules out.
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i].fn == "AEGP_IterateGeneric") finalConversion = i;
        ASSERT_GT(finalConversion, 0u);
        for (size_t i = 0; i < finalConversion; ++i) {
            const FrameResult& r = runs[i].result;
            // Frames that never rendered have no output to compare, and those that ended without
            // an error went on to write theirs.
            if (!r.rendered || r.err == PF_Err_NONE) continue;
            SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + runs[i].fn);
            int changed = 0;
            for (A_long y = 0; y < kInputHeight; ++y) {
                for (A_long x = 0; x < kInputWidth; ++x) {
                    const PF_Pixel s = standin::SentinelPixel(x, y);
                    // The pixels lie row by row: (3, 2) is entry 2 * 20 + 3 = 43.
                    const PF_Pixel& p = r.output8[static_cast<size_t>(y) * kInputWidth + x];
                    changed += p.alpha != s.alpha || p.red != s.red || p.green != s.green ||
                               p.blue != s.blue;
                }
            }
            EXPECT_EQ(changed, 0);
        }
    }
}

}  // namespace
