// The host's side of a smart-rendered frame, driven with a small effect of
// the test's own that checks layers out the way a wrap effect does: its own
// layer with the host's request, the layer parameter first with an empty
// request, then over the area it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "standin/composition.h"
#include "standin/host.h"
#include "standin/instance.h"
#include "standin/render_protocol.h"
#include "support/world_pixels.h"

namespace {

using standin::FrameRequest;
using standin::FrameResult;
using standin::Host;
using standin::Image;

// Index 0 is the effect's own layer, so the parameters that the fixture adds count from 1.
constexpr PF_ParamIndex kSlider = 1;
constexpr PF_ParamIndex kLayerParam = 6;

// A copy of what a world looked like during the render call. The pixels are copied because the
// host may free the world as soon as it is checked in.
struct WorldSeen {
    bool present = false;
    A_long width = 0, height = 0, origin_x = 0, origin_y = 0;
    PF_LRect extent{};
    Image pixels;
};

// Switches that a test sets before it renders a frame; the callbacks below read them to decide how
// the effect behaves.
struct Scenario {
    bool request_bg_over_input = false;  // else over the whole probed layer
    bool use_host_objects = false;       // effect, stream, value, layer, profile
    bool change_instance_in_pre_render = false;
    bool skip_checkin = false;
    bool write_output = true;
    bool checkout_input_again = false;  // after every layer was checked in
    PF_Err render_err = PF_Err_NONE;
    bool record = true;  // off while frames run concurrently
};

// What the effect saw in its two calls. The -1 defaults are values no successful call leaves
// behind, so a field that was not filled in stands out.
struct Observed {
    PF_InData pre_in{}, render_in{};
    A_long stream_layer_id = -1;
    A_FpShort gamma = 0;
    WorldSeen input, background, output;
    double slider = -1;
    PF_Err probe_pixels_err = -1, bg_pixels_err = -1;
    bool probe_world = false;
    long frame_worlds_checked_out = -1, frame_worlds_checked_in = -1;
    WorldSeen input_again;
};

// Read by the render callbacks without a lock, so it must not change while frames are running. The
// mutex guards g_seen, and the delete counter is atomic because concurrent frames share it.
Scenario g_scenario;
std::mutex g_mutex;
Observed g_seen;
std::atomic<int> g_deletes{0};

// A rectangle with crossed edges counts as empty too, not just one of zero width or height.
bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Turns a world of any of the three depths into float pixels, so the tests can compare them in one
// way. A null world gives a result with present false and no pixels. The depth must be that of the
// render, since it decides how the memory is read.
WorldSeen See(const PF_EffectWorld* w, A_short depth) {
    WorldSeen s;
    if (!w) return s;
    s.present = true;
    s.width = w->width;
    s.height = w->height;
    s.origin_x = w->origin_x;
    s.origin_y = w->origin_y;
    s.extent = w->extent_hint;
    s.pixels = Image(w->width, w->height);
    for (A_long y = 0; y < w->height; ++y) {
        for (A_long x = 0; x < w->width; ++x) {
            PF_PixelFloat& p = s.pixels.At(x, y);
            if (depth == 8) {
                p = standin::FromPixel8(velmora_test::At<PF_Pixel>(*w, x, y));
            } else if (depth == 16) {
                p = standin::FromPixel16(velmora_test::At<PF_Pixel16>(*w, x, y));
            } else {
                p = velmora_test::At<PF_PixelFloat>(*w, x, y);
            }
        }
    }
    return s;
}

// Frees the int that PreRender allocates. The host has to call this once per frame, failed or not,
// and the tests check the counter for that.
void DeleteData(void* data) {
    ++g_deletes;
    delete static_cast<int*>(data);
}

// The caller has to release the suite under the same name and version, or it stays in the host's
// leak count.
template <typename T>
const T* Suite(PF_InData* in, const char* name, A_long version) {
    const void* s = nullptr;
    in->pica_basicP->AcquireSuite(name, version, &s);
    return static_cast<const T*>(s);
}

// Walks from the effect to its layer parameter's value, and from its layer to the working space
// gamma. Each object obtained as new is disposed of and each suite released, so anything left in
// the leak count afterwards is the host's doing.
void UseHostObjects(PF_InData* in, Observed* seen) {
    auto* pf = Suite<AEGP_PFInterfaceSuite1>(in, kAEGPPFInterfaceSuite, 1);
    auto* streams = Suite<AEGP_StreamSuite2>(in, kAEGPStreamSuite, 7);
    auto* layers = Suite<AEGP_LayerSuite7>(in, kAEGPLayerSuite, 13);
    auto* effects = Suite<AEGP_EffectSuite2>(in, kAEGPEffectSuite, 2);
    auto* colors = Suite<AEGP_ColorSettingsSuite2>(in, kAEGPColorSettingsSuite, 3);
    AEGP_EffectRefH effect = nullptr;
    AEGP_StreamRefH stream = nullptr;
    AEGP_StreamValue value{};
    pf->AEGP_GetNewEffectForEffect(0, in->effect_ref, &effect);
    streams->AEGP_GetNewEffectStreamByIndex(0, effect, kLayerParam, &stream);
    // The layer id is taken while the value is still held. Value, stream and effect are then given
    // back in the reverse of the order in which they were obtained.
    if (streams->AEGP_GetNewStreamValue(0, stream, AEGP_LTimeMode_LayerTime, nullptr, 1, &value) == 0)
        seen->stream_layer_id = value.val.layer_id;
    streams->AEGP_DisposeStreamValue(&value);
    streams->AEGP_DisposeStream(stream);
    effects->AEGP_DisposeEffect(effect);
    AEGP_LayerH layer = nullptr;
    AEGP_CompH comp = nullptr;
    AEGP_ColorProfileP profile = nullptr;
    // Layer and composition are plain lookups and need no disposal; of the handles in this half,
    // the colour profile alone is created anew.
    pf->AEGP_GetEffectLayer(in->effect_ref, &layer);
    layers->AEGP_GetLayerParentComp(layer, &comp);
    colors->AEGP_GetNewWorkingSpaceColorProfile(0, comp, &profile);
    colors->AEGP_GetColorProfileApproximateGamma(profile, &seen->gamma);
    colors->AEGP_DisposeColorProfile(profile);
    in->pica_basicP->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
    in->pica_basicP->ReleaseSuite(kAEGPStreamSuite, 7);
    in->pica_basicP->ReleaseSuite(kAEGPLayerSuite, 13);
    in->pica_basicP->ReleaseSuite(kAEGPEffectSuite, 2);
    in->pica_basicP->ReleaseSuite(kAEGPColorSettingsSuite, 3);
}

// Copies just the fields that belong to the phase, because each call starts from a new Observed
// and copying the whole would wipe out what the other phase recorded.
void Record(const Observed& seen, bool render) {
    if (!g_scenario.record) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (render) {
        g_seen.render_in = seen.render_in;
        g_seen.input = seen.input;
        g_seen.background = seen.background;
        g_seen.output = seen.output;
        g_seen.slider = seen.slider;
        g_seen.probe_pixels_err = seen.probe_pixels_err;
        g_seen.bg_pixels_err = seen.bg_pixels_err;
        g_seen.probe_world = seen.probe_world;
        g_seen.frame_worlds_checked_out = seen.frame_worlds_checked_out;
        g_seen.frame_worlds_checked_in = seen.frame_worlds_checked_in;
        g_seen.input_again = seen.input_again;
    } else {
        g_seen.pre_in = seen.pre_in;
        g_seen.stream_layer_id = seen.stream_layer_id;
        g_seen.gamma = seen.gamma;
    }
}

// Checks out the effect's own layer as id 0, probes the layer parameter as id 7, then asks for its
// pixels as id 6. An error stops the remaining checkouts and is returned, but the pre-render data
// is handed over in any case.
PF_Err PreRender(PF_InData* in, PF_PreRenderExtra* extra) {
    Observed seen;
    seen.pre_in = *in;
    const Scenario& s = g_scenario;
    auto checkout = extra->cb->checkout_layer;
    PF_RenderRequest req = extra->input->output_request;
    PF_CheckoutResult input{}, probe{};
    PF_Err err =
        checkout(in->effect_ref, 0, 0, &req, in->current_time, in->time_step, in->time_scale, &input);
    // Attached before the later checkouts can fail, so a failed pre-render also has data that the
    // host must delete.
    extra->output->pre_render_data = new int(6);
    extra->output->delete_pre_render_data_func = DeleteData;
    if (s.use_host_objects) UseHostObjects(in, &seen);
    // Changes the live instance while this frame is under way; Render then shows which of the two
    // values the frame uses.
    if (s.change_instance_in_pre_render) Host::Current()->Effect().SetFloat(kSlider, 99.0);
    const PF_RenderRequest empty{};
    if (!err) err = checkout(in->effect_ref, kLayerParam, 7, &empty, in->current_time, 1, 1, &probe);
    // An empty extent means that the parameter names no usable layer, so id 6 is never checked out
    // and has no pixels in Render.
    if (!err && !IsEmpty(probe.max_result_rect)) {
        PF_RenderRequest bg = req;
        // Either the area of the input, which the host has to clip to the background layer, or the
        // whole extent that the probe reported.
        bg.rect = s.request_bg_over_input ? input.result_rect : probe.max_result_rect;
        PF_CheckoutResult ignored{};
        err = checkout(in->effect_ref, kLayerParam, 6, &bg, in->current_time, 1, 1, &ignored);
    }
    // The effect claims exactly the area of its own layer and does not grow to take in the
    // background.
    extra->output->result_rect = input.result_rect;
    extra->output->max_result_rect = input.max_result_rect;
    Record(seen, false);
    return err;
}

// Fetches the pixels of the three checkouts and the output, records them, reads the slider, writes
// the output if asked, and gives the layers back. The return codes for background and probe are
// kept, as the tests expect one to be refused and the other to be empty without an error.
PF_Err Render(PF_InData* in, PF_SmartRenderExtra* extra) {
    Observed seen;
    seen.render_in = *in;
    const A_short depth = extra->input->bitdepth;
    PF_EffectWorld *input = nullptr, *bg = nullptr, *probe = nullptr, *out = nullptr;
    extra->cb->checkout_layer_pixels(in->effect_ref, 0, &input);
    seen.bg_pixels_err = extra->cb->checkout_layer_pixels(in->effect_ref, 6, &bg);
    seen.probe_pixels_err = extra->cb->checkout_layer_pixels(in->effect_ref, 7, &probe);
    seen.probe_world = probe != nullptr;
    extra->cb->checkout_output(in->effect_ref, &out);
    seen.input = See(input, depth);
    seen.background = See(bg, depth);
    // Recorded before anything is written, so it shows the fill that the host put into the output.
    seen.output = See(out, depth);
    PF_ParamDef slider{};
    // The parameter comes through the host's checkout callback and not from the live instance,
    // which is what lets a frame keep its own value.
    if (in->inter.checkout_param(in->effect_ref, kSlider, 0, 1, 1, &slider) == 0)
        seen.slider = slider.u.fs_d.value;
    in->inter.checkin_param(in->effect_ref, &slider);
    // The loop writes float pixels, so it is limited to a depth of 32; at other depths the output
    // keeps the host's fill.
    if (g_scenario.write_output && out && depth == 32) {
        // The frame's slider value, so concurrent frames can be told apart.
        for (A_long y = 0; y < out->height; ++y) {
            for (A_long x = 0; x < out->width; ++x)
                velmora_test::At<PF_PixelFloat>(*out, x, y) =
                    PF_PixelFloat{1.0f, static_cast<float>(slider.u.fs_d.value), 0, 0};
        }
    }
    Host* host = Host::Current();
    // Taken while the layers are still checked out, and again after the check-ins; the difference
    // is what the host freed.
    seen.frame_worlds_checked_out = host->Outstanding(standin::Resource::FrameWorld);
    if (!g_scenario.skip_checkin) {
        // The ids are checked in even where no pixels were obtained, such as id 6 without a
        // background. The tests expect the leak count to stay empty then.
        extra->cb->checkin_layer_pixels(in->effect_ref, 0);
        extra->cb->checkin_layer_pixels(in->effect_ref, 6);
        extra->cb->checkin_layer_pixels(in->effect_ref, 7);
    }
    seen.frame_worlds_checked_in = host->Outstanding(standin::Resource::FrameWorld);
    // Asks for the input once more after it was given back. The second check-in keeps the count
    // balanced, so this step does not look like a leak.
    if (g_scenario.checkout_input_again) {
        PF_EffectWorld* again = nullptr;
        extra->cb->checkout_layer_pixels(in->effect_ref, 0, &again);
        seen.input_again = See(again, depth);
        extra->cb->checkin_layer_pixels(in->effect_ref, 0);
    }
    Record(seen, true);
    // Returned after all the work is done, so a planned error finds the host with a fully used
    // frame to clean up.
    return g_scenario.render_err;
}

// Routes the two smart render commands by casting the extra pointer to the type that goes with
// each. Other commands succeed and do nothing.
PF_Err FakeEntry(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void* extra) {
    if (cmd == PF_Cmd_SMART_PRE_RENDER) return PreRender(in, static_cast<PF_PreRenderExtra*>(extra));
    if (cmd == PF_Cmd_SMART_RENDER) return Render(in, static_cast<PF_SmartRenderExtra*>(extra));
    return PF_Err_NONE;
}

// A layer whose pixel (x, y) tells where it came from.
Image Gradient(int w, int h) {
    // Red is the column and green the row, each divided by 100, so red 0.05 means column 5 of the
    // source. Blue 0.5 falls between two 8-bit steps, which makes rounding visible.
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(x, y) = {1.0f, x / 100.0f, y / 100.0f, 0.5f};
    return image;
}

// Gives each test a host with parameters 1 to 5 as sliders and 6 as a layer, and with the slider
// at 25. The composition starts without layers; a test adds them itself or through Layers().
class RenderProtocolTest : public ::testing::Test {
protected:
    RenderProtocolTest() {
        // The globals outlive a single test, so each one starts by resetting them.
        g_scenario = Scenario{};
        g_seen = Observed{};
        g_deletes = 0;
        host.SetEntryPoint(FakeEntry);
        for (PF_ParamIndex i = 1; i <= kLayerParam; ++i) {
            PF_ParamDef def{};
            // The entries before the layer parameter are there to bring it to index 6, the index
            // that the effect asks for.
            def.param_type = i == kLayerParam ? PF_Param_LAYER : PF_Param_FLOAT_SLIDER;
            host.Effect().Add(-1, def);
        }
        host.Effect().SetFloat(kSlider, 25.0);
    }
    // The effect sits on layer 1, 20 by 10 pixels at (30, 40), and layer 2 is 8 by 6. The
    // background is not chosen here: a test must also set the layer parameter to 2 to have it
    // checked out.
    void Layers(AEGP_LayerFlags fg_flags, AEGP_LayerFlags bg_flags, A_long bg_x = 100,
                A_long bg_y = 50) {
        host.Comp().AddLayer(1, "fg", Gradient(20, 10), 30, 40, fg_flags);
        host.Comp().AddLayer(2, "bg", Gradient(8, 6), bg_x, bg_y, bg_flags);
        host.Comp().SetEffectLayer(1);
    }
    // Gives the first checkout with this id, or null. The pointer leads into the FrameResult,
    // which must outlive it.
    const standin::Checkout* Find(const FrameResult& r, A_long id) {
        for (const auto& c : r.checkouts)
            if (c.id == id) return &c;
        return nullptr;
    }
    Host host;
};

void ExpectRect(const PF_LRect& r, A_long l, A_long t, A_long rt, A_long b, const char* what) {
    EXPECT_EQ(r.left, l) << what;
    EXPECT_EQ(r.top, t) << what;
    EXPECT_EQ(r.right, rt) << what;
    EXPECT_EQ(r.bottom, b) << what;
}

TEST_F(RenderProtocolTest, CheckoutRectanglesFollowEachLayersSpace) {
    const AEGP_LayerFlags C = AEGP_LayerFlag_COLLAPSE;
    // With the collapse flag, rectangles are in composition space and include the layer's place;
    // without it they start at (0, 0). For "overlapping", the background spans 45 to 53 by 46 to
    // 52 and the input 30 to 50 by 40 to 50, so their common part is 45 to 50 by 46 to 50. In
    // "apart in the composition" the two do not meet and the result is empty, yet the checkout is
    // still recorded.
    struct Case {
        const char* name;
        AEGP_LayerFlags fg, bg;
        A_long chosen;  // layer id in the parameter
        A_long bg_x, bg_y;
        bool over_input;
        PF_LRect output, probe_max, bg_result;  // bg_result all -1: no checkout 6
    } cases[] = {
        {"no layer", 0, 0, 0, 100, 50, false, {0, 0, 20, 10}, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        {"layer space", 0, 0, 2, 100, 50, false, {0, 0, 20, 10}, {0, 0, 8, 6}, {0, 0, 8, 6}},
        {"apart in the composition",
         C,
         C,
         2,
         100,
         50,
         true,
         {30, 40, 50, 50},
         {100, 50, 108, 56},
         {0, 0, 0, 0}},
        {"overlapping", C, C, 2, 45, 46, true, {30, 40, 50, 50}, {45, 46, 53, 52}, {45, 46, 50, 50}},
        {"collapsed over uncollapsed",
         0,
         C,
         2,
         5,
         4,
         true,
         {0, 0, 20, 10},
         {5, 4, 13, 10},
         {5, 4, 13, 10}},
        {"unknown layer", 0, 0, 77, 100, 50, false, {0, 0, 20, 10}, {0, 0, 0, 0}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, because layers are added for it and must not pile up. The
        // fixture's host stays unused here.
        Host fresh;
        fresh.SetEntryPoint(FakeEntry);
        for (PF_ParamIndex i = 1; i <= kLayerParam; ++i) {
            PF_ParamDef def{};
            def.param_type = i == kLayerParam ? PF_Param_LAYER : PF_Param_FLOAT_SLIDER;
            fresh.Effect().Add(-1, def);
        }
        fresh.Comp().AddLayer(1, "fg", Gradient(20, 10), 30, 40, c.fg);
        fresh.Comp().AddLayer(2, "bg", Gradient(8, 6), c.bg_x, c.bg_y, c.bg);
        fresh.Comp().SetEffectLayer(1);
        fresh.Effect().SetLayer(kLayerParam, c.chosen);
        g_scenario.request_bg_over_input = c.over_input;
        const FrameResult r = standin::RenderFrame(fresh, FrameRequest{});
        ASSERT_EQ(r.err, PF_Err_NONE);
        const standin::Checkout* input = Find(r, 0);
        const standin::Checkout* probe = Find(r, 7);
        // Find may return null, so this check must stop the test before the pointers are followed.
        ASSERT_TRUE(input && probe);
        ExpectRect(input->request.rect, c.output.left, c.output.top, c.output.right, c.output.bottom,
                   "the output request is the effect layer");
        ExpectRect(input->result.result_rect, c.output.left, c.output.top, c.output.right,
                   c.output.bottom, "input result");
        ExpectRect(r.pre_render.result_rect, c.output.left, c.output.top, c.output.right,
                   c.output.bottom, "pre-render output");
        // The empty probe renders nothing and still tells the layer's extent.
        ExpectRect(probe->result.result_rect, 0, 0, 0, 0, "probe result");
        ExpectRect(probe->result.max_result_rect, c.probe_max.left, c.probe_max.top,
                   c.probe_max.right, c.probe_max.bottom, "probe extent");
        const standin::Checkout* bg = Find(r, 6);
        // A left edge of -1 marks the cases without a usable background, where the effect must
        // have skipped checkout 6. An empty rectangle would not do as the mark, since it is a
        // valid result.
        if (c.bg_result.left < 0) {
            EXPECT_EQ(bg, nullptr);
        } else {
            ASSERT_NE(bg, nullptr);
            EXPECT_EQ(bg->layer_id, 2);
            ExpectRect(bg->result.result_rect, c.bg_result.left, c.bg_result.top, c.bg_result.right,
                       c.bg_result.bottom, "background result");
        }
        // exchange reads the counter and sets it back to 0, so each case counts its own deletion
        // alone.
        EXPECT_EQ(g_deletes.exchange(0), 1);
        EXPECT_EQ(fresh.Leaks(), "");
    }
}

TEST_F(RenderProtocolTest, LayerWorldsHaveTheRendersDepthAndTheirPlace) {
    // Background in composition space at (25, 38): the part over the effect
    // layer at (30, 40) starts 5 columns and 2 rows into it.
    Layers(AEGP_LayerFlag_COLLAPSE, AEGP_LayerFlag_COLLAPSE, 25, 38);
    host.Effect().SetLayer(kLayerParam, 2);
    g_scenario.request_bg_over_input = true;
    // The effect leaves the output as it is, so the host's fill can be followed through the whole
    // frame.
    g_scenario.write_output = false;
    for (A_short depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        FrameRequest request;
        request.depth = depth;
        request.output_fill = FrameRequest::Fill::Sentinel;
        const FrameResult r = standin::RenderFrame(host, request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        const WorldSeen& bg = g_seen.background;
        ASSERT_TRUE(bg.present);
        // The background covers 25 to 33 by 38 to 44 and the input 30 to 50 by 40 to 50. They
        // share 30 to 33 by 40 to 44, which is 3 by 4 pixels with its origin at (30, 40).
        EXPECT_EQ(bg.width, 3);
        EXPECT_EQ(bg.height, 4);
        EXPECT_EQ(bg.origin_x, 30);
        EXPECT_EQ(bg.origin_y, 40);
        // The extent hint counts from the world's own corner, unlike the origin, which is in
        // composition space.
        ExpectRect(bg.extent, 0, 0, 3, 4, "extent hint");
        // Half a step of the pixel format, the most that rounding to nearest can be off. Float
        // pixels must match exactly.
        const float tolerance = depth == 8 ? 0.5f / 255 : depth == 16 ? 0.5f / 32768 : 0;
        // World pixel (0, 0) is layer column 5, so red is 0.05. World pixel (2, 3) is layer row 2
        // + 3 = 5, so green is 0.05 as well.
        EXPECT_NEAR(bg.pixels.At(0, 0).red, 0.05f, tolerance);
        EXPECT_NEAR(bg.pixels.At(2, 3).green, 0.05f, tolerance);
        const WorldSeen& out = g_seen.output;
        EXPECT_EQ(out.width, 20);
        EXPECT_EQ(out.origin_x, 30);
        EXPECT_EQ(out.origin_y, 40);
        // The host's own fill reaches the effect and comes back unchanged.
        const PF_Pixel s = standin::SentinelPixel(7, 3);
        // The small extra allows for float error in the division, which matters at depth 32, where
        // the tolerance itself is 0.
        EXPECT_NEAR(out.pixels.At(7, 3).green, s.green / 255.0f, tolerance + 1e-6f);
        EXPECT_EQ(r.output.width, 20);
        if (depth == 8) {
            // Rounded to nearest: 0.05 * 255 = 12.75 and 0.5 * 255 = 127.5.
            EXPECT_EQ(std::lround(bg.pixels.At(0, 0).red * 255), 13);
            EXPECT_EQ(std::lround(bg.pixels.At(0, 0).blue * 255), 128);
            // 20 by 10 pixels make 200 entries, stored row by row, so pixel (7, 3) is entry 3 * 20
            // + 7 = 67.
            ASSERT_EQ(r.output8.size(), 200u);
            EXPECT_EQ(r.output8[3 * 20 + 7].green, s.green);
            EXPECT_EQ(r.output8[3 * 20 + 7].alpha, s.alpha);
        } else {
            // The 8-bit copy of the output belongs to 8-bit frames alone; other depths leave it
            // empty.
            EXPECT_TRUE(r.output8.empty());
        }
    }
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(RenderProtocolTest, DownsampledFramesAreBoxAveraged) {
    host.Comp().AddLayer(1, "fg", Gradient(5, 3), 0, 0, 0);
    host.Comp().SetEffectLayer(1);
    FrameRequest request;
    request.depth = 32;
    // Half size in both directions. Odd sizes round up, so 5 by 3 pixels become 3 by 2, and the
    // last column and row cover a single source column and row.
    request.downsample_x = {1, 2};
    request.downsample_y = {1, 2};
    const FrameResult r = standin::RenderFrame(host, request);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(g_seen.render_in.width, 3);
    EXPECT_EQ(g_seen.render_in.height, 2);
    EXPECT_EQ(g_seen.render_in.downsample_x.den, 2u);
    ExpectRect(r.pre_render.result_rect, 0, 0, 3, 2, "scaled output");
    const WorldSeen& in = g_seen.input;
    ASSERT_EQ(in.width, 3);
    ASSERT_EQ(in.height, 2);
    // The average of columns 0 and 1 is (0 + 0.01) / 2 = 0.005. At the far edge just one column is
    // averaged, so 0.04 is not darkened by pixels outside the layer.
    EXPECT_FLOAT_EQ(in.pixels.At(0, 0).red, 0.005f);    // columns 0, 1
    EXPECT_FLOAT_EQ(in.pixels.At(0, 0).green, 0.005f);  // rows 0, 1
    EXPECT_FLOAT_EQ(in.pixels.At(2, 1).red, 0.04f);     // column 4 alone
    EXPECT_FLOAT_EQ(in.pixels.At(2, 1).green, 0.02f);   // row 2 alone
    EXPECT_EQ(r.output.width, 3);
}

TEST_F(RenderProtocolTest, EverythingIsReleasedWhenTheFrameFails) {
    Layers(0, 0);
    host.Effect().SetLayer(kLayerParam, 2);
    g_scenario.use_host_objects = true;
    // The error comes out of the render call itself, when layers, host objects and pre-render data
    // have all been in use.
    g_scenario.render_err = 99;
    FrameResult r = standin::RenderFrame(host, FrameRequest{});
    EXPECT_EQ(r.err, 99);
    // True although the frame failed: it tells that the render call was made, not that it
    // succeeded.
    EXPECT_TRUE(r.rendered);
    EXPECT_EQ(g_seen.stream_layer_id, 2);
    EXPECT_FLOAT_EQ(g_seen.gamma, 2.2f);
    EXPECT_EQ(g_deletes.exchange(0), 1);
    EXPECT_EQ(host.Leaks(), "");

    // The 2 picks the second call of checkout_layer in the frame; the first one, for the effect's
    // own layer, still succeeds.
    host.FailFunction("checkout_layer", 55, 2);  // the probe
    r = standin::RenderFrame(host, FrameRequest{});
    EXPECT_EQ(r.err, 55);
    // An error in pre-render ends the frame before the render call, but the data attached by then
    // must still be deleted.
    EXPECT_FALSE(r.rendered);
    EXPECT_EQ(g_deletes.exchange(0), 1);
    EXPECT_EQ(host.Leaks(), "");
    // Removes the planned fault, so that the last frame reaches the render call.
    host.ClearFaults();

    // The counters see an effect that forgets to give its layers back.
    g_scenario = Scenario{};
    g_scenario.skip_checkin = true;
    r = standin::RenderFrame(host, FrameRequest{});
    // Input and background are the two. The probe was checked out for an empty area and got no
    // world, so it does not count.
    EXPECT_EQ(host.Leaks(), "LayerCheckout=2");
}

TEST_F(RenderProtocolTest, CheckedInLayersAreFreedAndRenderedAgainWhenCheckedOutAgain) {
    Layers(0, 0);
    host.Effect().SetLayer(kLayerParam, 2);
    g_scenario.checkout_input_again = true;
    g_scenario.write_output = false;
    for (A_short depth : {8, 32}) {
        SCOPED_TRACE(depth);
        FrameRequest request;
        request.depth = depth;
        const FrameResult r = standin::RenderFrame(host, request);
        ASSERT_EQ(r.err, PF_Err_NONE);
        // Input, background and output, then the output alone.
        EXPECT_EQ(g_seen.frame_worlds_checked_out, 3);
        // The check-ins free the layer worlds at once, not at the end of the frame; the output
        // stays because the host still needs it.
        EXPECT_EQ(g_seen.frame_worlds_checked_in, 1);
        const WorldSeen& first = g_seen.input;
        const WorldSeen& again = g_seen.input_again;
        ASSERT_TRUE(again.present);
        EXPECT_EQ(again.width, first.width);
        EXPECT_EQ(again.height, first.height);
        EXPECT_EQ(again.origin_x, first.origin_x);
        EXPECT_EQ(again.origin_y, first.origin_y);
        // The input is compared byte for byte, so rendering a layer again has to give exactly the
        // same pixels as the first time.
        EXPECT_TRUE(std::equal(first.pixels.pixels.begin(), first.pixels.pixels.end(),
                               again.pixels.pixels.begin(),
                               [](const PF_PixelFloat& a, const PF_PixelFloat& b) {
                                   return std::memcmp(&a, &b, sizeof a) == 0;
                               }));
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(RenderProtocolTest, PixelsOfLayersNotCheckedOutAreRefused) {
    Layers(0, 0);
    const FrameResult r = standin::RenderFrame(host, FrameRequest{});  // no background chosen
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(g_seen.input.present);
    // The effect made no checkout 6 in pre-render, so asking for its pixels is an error and leaves
    // the world null.
    EXPECT_EQ(g_seen.bg_pixels_err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_FALSE(g_seen.background.present);
    // The probe was checked out with an empty request: no pixels, no error.
    EXPECT_EQ(g_seen.probe_pixels_err, PF_Err_NONE);
    EXPECT_FALSE(g_seen.probe_world);
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(RenderProtocolTest, AFrameKeepsTheValuesItBeganWith) {
    Layers(0, 0);
    g_scenario.change_instance_in_pre_render = true;
    FrameRequest request;
    request.depth = 32;
    const FrameResult r = standin::RenderFrame(host, request);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // The frame still uses 25, the value at its start, though the instance was set to 99 during
    // pre-render. The next line shows that the change did reach the instance.
    EXPECT_EQ(g_seen.slider, 25.0);
    EXPECT_EQ(host.Effect().Definition(kSlider).u.fs_d.value, 99.0);
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(RenderProtocolTest, ConcurrentFramesRenderTheirOwnValues) {
    Layers(0, 0);
    host.Effect().SetLayer(kLayerParam, 2);
    g_scenario.use_host_objects = true;
    // Frames on several threads would overwrite one another's record, so the results are checked
    // through the output pixels instead.
    g_scenario.record = false;
    constexpr int kThreads = 4, kFrames = 6;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFrames; ++f) {
                FrameRequest request;
                request.depth = 32;
                request.time = f;
                // Different for each frame of each thread: thread 2, frame 3 renders 23. These
                // small whole numbers are exact as floats, so the comparison below can be exact.
                const double value = t * 10 + f;
                // The overrides apply to this request, so frames can share one instance and still
                // differ. Odd frames choose layer 2 as the background and even frames choose none.
                request.overrides = {{kSlider, value}, {kLayerParam, f % 2 ? 2.0 : 0.0}};
                const FrameResult r = standin::RenderFrame(host, request);
                const size_t bg_checkouts = Find(r, 6) ? 1 : 0;
                // Render wrote the slider value into red, so a value from another thread's frame
                // shows here. The number of background checkouts must likewise fit this frame's
                // own layer choice.
                if (r.err || r.output.Empty() || r.output.At(3, 2).red != float(value) ||
                    bg_checkouts != static_cast<size_t>(f % 2))
                    ++wrong;
            }
        });
    }
    // Joined before the counters are read, so the totals below cover the finished work of each
    // thread.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // One deletion per frame, 4 * 6 = 24 in all; a lost or doubled one would change the total.
    EXPECT_EQ(g_deletes.load(), kThreads * kFrames);
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
