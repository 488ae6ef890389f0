// What the effect asks of the host before a frame: the layers it checks out,
// with which requests, the output rectangles it reports, and the record it
// hands over for the render.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "render/smart_pre_render.h"
#include "ids/effect_ids.h"
#include "support/effect_frames.h"
#include "support/rects.h"

// Lets a test make the effect's non-throwing allocations fail.
namespace {
// Affects the whole test program, not just the effect, so a test turns it on for a single frame
// and off again before it checks anything.
std::atomic<bool> g_failNothrowNew{false};
}

// Replaces the global non-throwing new. With the flag off it forwards to the ordinary new, so the
// memory still matches the ordinary delete, and it turns an exception into null because nothing
// may leave a noexcept function.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowNew.load()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using standin::FrameRequest;
using standin::FrameResult;
using velmora_test::SameRect;

// The record as the host received it, read before the host frees it.
struct SeenRecord {
    // The record is copied by value, so it stays readable after the host has freed the original.
    // The data means something only while attached is true: a frame without a record leaves the
    // previous copy in place.
    bool attached = false;
    PreRenderData data{};
};
// Global because the entry point is a plain function pointer and has no other way to pass its
// findings to the test.
SeenRecord g_seen;

PF_Err RecordingEntry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra) {
    // The effect runs first, since it is the one that fills in the output read below. The type of
    // extra depends on the command, so the cast is valid only inside the check for the pre-render
    // command.
    const PF_Err err = EntryPointFunc(cmd, in, out, params, output, extra);
    if (cmd == PF_Cmd_SMART_PRE_RENDER) {
        const PF_PreRenderOutput* o = static_cast<PF_PreRenderExtra*>(extra)->output;
        g_seen.attached = o->pre_render_data != nullptr;
        if (g_seen.attached) g_seen.data = *static_cast<const PreRenderData*>(o->pre_render_data);
    }
    return err;
}

// Returns the first checkout with this id, or null when there is none. The pointer goes into the
// result's own list and is valid only as long as that result.
const standin::Checkout* Find(const FrameResult& r, A_long id) {
    for (const auto& c : r.checkouts)
        if (c.id == id) return &c;
    return nullptr;
}

class SmartPreRenderTest : public velmora_test::HostTest {
protected:
    SmartPreRenderTest() {
        EXPECT_EQ(velmora_test::ApplyEffect(host, prefs_dir.path()), PF_Err_NONE);
        host.SetEntryPoint(RecordingEntry);
        // Cleared for each test, so that a record left by an earlier one cannot pass for this
        // test's.
        g_seen = SeenRecord{};
        // Input 20 x 10 in layer space; background 8 x 6 at (5, 4) in the composition.
        host.Comp().AddLayer(1, "fg", velmora_test::Pattern(20, 10, 1));
        host.Comp().AddLayer(2, "bg", velmora_test::Pattern(8, 6, 2), 5, 4);
        host.Comp().SetEffectLayer(1);
    }
};

TEST_F(SmartPreRenderTest, RequestsAndRecordFollowTheBackgroundLayer) {
    const PF_LRect input{0, 0, 20, 10};
    struct Case {
        const char* what;
        A_long chosen;  // layer id in "Background Layer"
        AEGP_LayerFlags bgFlags;
        PreRenderData record;
        bool bgCheckout;
        PF_LRect bgRequest;  // the rectangle checkout 6 asks for
    };
    // The record is written as parameter index, then collapsed flag. Layer 77 does not exist and
    // must behave like no choice at all. The uncollapsed background is asked for in its own
    // coordinates, 0 to 8 by 0 to 6, without its position (5, 4) in the composition; the collapsed
    // one is asked for over the input's 20 x 10 area.
    const Case cases[] = {
        {"no background", 0, 0, {0, 0}, false, {}},
        {"a layer that is gone", 77, 0, {0, 0}, false, {}},
        {"whole layer", 2, 0, {PARAM_BACKGROUND_LAYER, 0}, true, {0, 0, 8, 6}},
        {"collapsed: the input's area",
         2,
         AEGP_LayerFlag_COLLAPSE,
         {PARAM_BACKGROUND_LAYER, 1},
         true,
         input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one host, so each sets both the flags and the chosen layer and depends
        // on nothing left by the one before.
        host.Comp().SetLayerFlags(2, c.bgFlags);
        host.Effect().SetLayer(PARAM_BACKGROUND_LAYER, c.chosen);
        const FrameResult r = standin::RenderFrame(host, FrameRequest{});
        EXPECT_EQ(r.pre_render_err, PF_Err_NONE);
        ASSERT_TRUE(g_seen.attached);
        EXPECT_EQ(g_seen.data.bgParamIndex, c.record.bgParamIndex);
        EXPECT_EQ(g_seen.data.bgCollapsed, c.record.bgCollapsed);
        EXPECT_EQ(r.pre_render.delete_pre_render_data_func, &DisposePreRenderData);

        // Id 0 is the input, 7 the probe of the background parameter and 6 the background itself.
        // The probe is made even when no layer is chosen, so two checkouts are the minimum and the
        // third depends on what the probe found.
        ASSERT_EQ(r.checkouts.size(), c.bgCheckout ? 3u : 2u);
        const standin::Checkout* in = Find(r, 0);
        const standin::Checkout* probe = Find(r, 7);
        ASSERT_TRUE(in && probe);
        EXPECT_EQ(r.checkouts[0].id, 0);
        EXPECT_EQ(in->index, PARAM_INPUT);
        EXPECT_TRUE(SameRect(in->request.rect, input));
        EXPECT_EQ(probe->index, PARAM_BACKGROUND_LAYER);
        // An empty rectangle and no channels: the probe requests no pixels and only serves to
        // learn whether there is a layer.
        EXPECT_TRUE(IsEmptyRect(probe->request.rect));
        EXPECT_EQ(probe->request.channel_mask, 0);
        if (c.bgCheckout) {
            const standin::Checkout* bg = Find(r, 6);
            ASSERT_NE(bg, nullptr);
            EXPECT_EQ(bg->index, PARAM_BACKGROUND_LAYER);
            EXPECT_TRUE(SameRect(bg->request.rect, c.bgRequest));
            // Everything but the rectangle is the host's own request.
            EXPECT_EQ(bg->request.channel_mask, in->request.channel_mask);
            EXPECT_EQ(bg->request.field, in->request.field);
        }
        // The output is the input's, not grown for blur or wrap.
        EXPECT_TRUE(SameRect(r.pre_render.result_rect, in->result.result_rect));
        EXPECT_TRUE(SameRect(r.pre_render.max_result_rect, in->result.max_result_rect));
        EXPECT_EQ(r.pre_render.flags, 0);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SmartPreRenderTest, AFailedStepStillHandsOverTheRecord) {
    host.Effect().SetLayer(PARAM_BACKGROUND_LAYER, 2);
    struct Case {
        const char* fn;
        long kth;
        PreRenderData record;
        size_t checkouts;
    };
    // The record is handed over even when the input checkout fails, with index 0 until the probe
    // has found a layer. A failed checkout is not listed, hence 0 and 1 for the first two cases;
    // the two layer queries fail after both checkouts went through, hence 2.
    const Case cases[] = {
        {"checkout_layer", 1, {0, 0}, 0},  // the input
        {"checkout_layer", 2, {0, 0}, 1},  // the probe
        // The layer lookup fails after the probe found a background.
        {"AEGP_GetLayerFromLayerID", 1, {PARAM_BACKGROUND_LAYER, 0}, 2},
        {"AEGP_GetLayerFlags", 1, {PARAM_BACKGROUND_LAYER, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        host.FailFunction(c.fn, 55, c.kth);
        const FrameResult r = standin::RenderFrame(host, FrameRequest{});
        // Disarmed before the checks, so that this fault cannot reach the next case, which fails a
        // different call.
        host.ClearFaults();
        EXPECT_EQ(r.pre_render_err, 55);
        // After a failed pre-render the host does not go on to the render.
        EXPECT_FALSE(r.rendered);
        ASSERT_TRUE(g_seen.attached);
        EXPECT_EQ(g_seen.data.bgParamIndex, c.record.bgParamIndex);
        EXPECT_EQ(g_seen.data.bgCollapsed, c.record.bgCollapsed);
        EXPECT_EQ(r.pre_render.delete_pre_render_data_func, &DisposePreRenderData);
        EXPECT_EQ(r.checkouts.size(), c.checkouts);
        EXPECT_EQ(Find(r, 6), nullptr);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SmartPreRenderTest, NoRecordMeansNoDeleteFunctionEither) {
    // On only while the frame runs; every non-throwing allocation in the program fails in between.
    g_failNothrowNew = true;
    const FrameResult r = standin::RenderFrame(host, FrameRequest{});
    g_failNothrowNew = false;
    EXPECT_EQ(r.pre_render_err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(r.pre_render.pre_render_data, nullptr);
    EXPECT_EQ(r.pre_render.delete_pre_render_data_func, nullptr);
    EXPECT_EQ(host.Leaks(), "");
}

TEST(Rectangles, EmptinessAndUnion) {
    struct Case {
        const char* what;
        PF_LRect src, dst, expected;
    };
    // Rectangles are left, top, right, bottom. The destination is tested for emptiness first,
    // which the second case shows: both are empty and the source still wins. In the fourth, the
    // smaller of -3 and 0, the smaller of 5 and 0, the larger of 4 and 10 and the larger of 12 and
    // 8 give {-3, 0, 10, 12}.
    const Case cases[] = {
        {"empty destination takes the source", {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},
        {"even an empty source", {5, 6, 5, 9}, {3, 3, 1, 8}, {5, 6, 5, 9}},
        {"empty source leaves the destination", {4, 4, 2, 9}, {0, 0, 2, 2}, {0, 0, 2, 2}},
        {"both: the smallest rectangle holding them", {-3, 5, 4, 12}, {0, 0, 10, 8}, {-3, 0, 10, 12}},
        {"source inside", {2, 2, 3, 3}, {0, 0, 10, 8}, {0, 0, 10, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PF_LRect dst = c.dst;
        UnionLRect(&c.src, &dst);
        EXPECT_TRUE(SameRect(dst, c.expected));
    }
    // Empty means right not beyond left, or bottom not beyond top. The sign of the coordinates
    // plays no part: the last one is a 1 x 1 rectangle.
    EXPECT_TRUE(IsEmptyRect({3, 0, 3, 5}));  // no width
    EXPECT_TRUE(IsEmptyRect({0, 6, 5, 2}));  // bottom above top
    EXPECT_FALSE(IsEmptyRect({-2, -2, -1, -1}));
}

}  // namespace
