// Many frames rendered at once on many threads, each with its own settings,
// as a host with threaded rendering does, while the host also spreads each
// frame's iterations over its own threads. Every frame must be bit-identical
// to the same frame rendered alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin/composition.h"
#include "standin/image.h"
#include "standin/iterate.h"
#include "standin/render_protocol.h"
#include "ids/effect_ids.h"
#include "support/host_fixture.h"

namespace {

constexpr A_long kWidth = 48;
constexpr A_long kHeight = 32;

// Depends on nothing but its arguments, so the layers have the same content in each run. The alpha
// outside the opaque rectangle varies between 0 and 0.5, which gives the matte soft values as well
// as hard edges.
standin::Image Pattern(int w, int h, int seed) {
    standin::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For 48 x 32 the opaque part is columns 10 to 39 and rows 6 to 25, which leaves a
            // border of uneven width.
            const bool inside = x > w / 5 && x < w - w / 6 && y > h / 6 && y < h - h / 5;
            image.At(x, y) = PF_PixelFloat{
                inside ? 1.0f : ((x + seed) % 7) / 12.0f, ((x * 7 + y * 3 + seed) % 255) / 255.0f,
                ((x * y + seed) % 255) / 255.0f, ((x + 2 * y) % 255) / 255.0f};
        }
    return image;
}

// Frame k of the batch: every setting that steers the pipeline varies.
standin::FrameRequest FrameSettings(int k) {
    static const A_long kViews[] = {VIEW_BACKGROUND, VIEW_WRAP_MATTE, VIEW_WRAP_SOLO,
                                    VIEW_WRAP_ON_BLACK, VIEW_FINAL_COMPOSITE};
    static const A_long kBlends[] = {BLEND_OVER,    BLEND_UNDER,    BLEND_SCREEN,    BLEND_ADD,
                                     BLEND_LIGHTEN, BLEND_MULTIPLY, BLEND_SOFT_LIGHT};
    standin::FrameRequest r;
    // Frames 0, 3, 6 and so on run at 8 bits and the others at 32, so both depths are in flight
    // together.
    r.depth = k % 3 == 0 ? 8 : 32;
    r.output_fill = standin::FrameRequest::Fill::Sentinel;
    // The settings cycle with different periods. View repeats after 5 frames and blend mode after
    // 7, so the pair repeats only after 35, and no two of the 30 frames share all their settings.
    // Every fourth frame names layer 0, which is none of the layers the fixture adds.
    r.overrides = {
        {PARAM_BACKGROUND_LAYER, k % 4 == 3 ? 0 : 2},
        {PARAM_VIEW, kViews[k % 5]},
        {PARAM_BLEND_MODE, kBlends[k % 7]},
        {PARAM_WRAP_WIDTH, 10.0 + 13.0 * (k % 6)},
        {PARAM_BACKGROUND_BLUR, 3.0 * (k % 5)},
        {PARAM_EXPOSURE, k % 2 ? 1.0 : 1.4},
        {PARAM_TINT_SATURATION, (k % 3 - 1) * 40.0},
        {PARAM_BIAS_AMOUNT, k % 4 == 1 ? 60.0 : 0.0},
        {PARAM_BIAS_GAMMA, 0.5 + 0.25 * (k % 3)},
        {PARAM_AUTO_DETECT_GAMMA, k % 5 == 2 ? 1.0 : 0.0},
        {PARAM_GAMMA_CORRECTION, k % 2},
        {PARAM_PREMULT_BACKGROUND, k % 3 == 2},
        {PARAM_BLEND_WITH_ORIGINAL, 10.0 * (k % 4)},
        {PARAM_TOP, k % 6 == 5 ? 2.0 : 0.0},
    };
    return r;
}

// Compares bytes and not values, so 0.0 and -0.0 count as different and equal NaN patterns as the
// same. The sizes are compared first because memcmp reads the length of a from both buffers.
bool BitIdentical(const standin::FrameResult& a, const standin::FrameResult& b) {
    if (a.output.width != b.output.width || a.output.height != b.output.height) return false;
    if (a.output8.size() != b.output8.size()) return false;
    if (!a.output8.empty() &&
        std::memcmp(a.output8.data(), b.output8.data(), a.output8.size() * sizeof(PF_Pixel)) != 0)
        return false;
    return a.output.pixels.empty() ||
           std::memcmp(a.output.pixels.data(), b.output.pixels.data(),
                       a.output.pixels.size() * sizeof(PF_PixelFloat)) == 0;
}

// Sends global set-up and then parameter set-up once, before the layers are added and any frame is
// rendered. All threads later share this one host and effect instance.
class ConcurrencyTest : public velmora_test::HostTest {
protected:
    ConcurrencyTest() {
        PF_InData in = host.MakeInData(host.InstanceContext());
        PF_OutData out{};
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        EXPECT_NE(out.out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING, 0);
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        host.Comp().AddLayer(1, "foreground", Pattern(kWidth, kHeight, 1));
        // A larger background, placed from its origin.
        host.Comp().AddLayer(2, "background", Pattern(kWidth + 10, kHeight + 6, 5));
        host.Comp().SetEffectLayer(1);
    }
};

TEST_F(ConcurrencyTest, FramesRenderedAtOnceMatchTheSameFramesRenderedAlone) {
    constexpr int kFrames = 30;
    constexpr int kThreads = 6;
    constexpr int kRounds = 2;  // every frame is rendered this often in the batch

    // The reference frames are made one after another, with the host's iterations on a single
    // thread.
    host.Iterate().SetThreads(1);
    std::vector<standin::FrameResult> alone;
    for (int k = 0; k < kFrames; ++k) {
        alone.push_back(standin::RenderFrame(host, FrameSettings(k)));
        ASSERT_EQ(alone.back().err, PF_Err_NONE) << "frame " << k;
        ASSERT_TRUE(alone.back().rendered) << "frame " << k;
    }
    // Frames must differ from one another, or the comparison below proves little.
    int distinct = 0;
    // Compares each frame with the one before it. More than 15 of the 29 pairs have to differ.
    for (int k = 1; k < kFrames; ++k) distinct += !BitIdentical(alone[k], alone[k - 1]);
    EXPECT_GT(distinct, kFrames / 2);

    host.Iterate().SetThreads(4);
    // Sized in full before the threads start, so the vector never reallocates while they write to
    // it.
    std::vector<standin::FrameResult> together(static_cast<size_t>(kFrames) * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Interleaved, so that different settings run side by side.
            for (size_t j = t; j < together.size(); j += kThreads) {
                together[j] =
                    standin::RenderFrame(host, FrameSettings(static_cast<int>(j % kFrames)));
            }
        });
    }
    // All threads have to finish before the results are read and the host is asked for leaks.
    for (std::thread& thread : threads) thread.join();

    for (size_t j = 0; j < together.size(); ++j) {
        const int k = static_cast<int>(j % kFrames);
        // Checked on the main thread after the join, against the reference with the same frame
        // number.
        EXPECT_EQ(together[j].err, PF_Err_NONE) << "frame " << k;
        EXPECT_TRUE(BitIdentical(together[j], alone[k]))
            << "frame " << k << ", round " << j / kFrames;
    }
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
