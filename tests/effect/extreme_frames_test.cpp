// Frames at the edges of what the effect accepts: single pixels, single rows
// and columns, blur and wrap radii far larger than the frame, coarse
// downsampling, and one very large frame. Each must render without error,
// leave nothing held, write no NaN from ordinary pixels, and keep the
// foreground's alpha in Final Composite. (The sanitizer builds catch any
// access outside a buffer.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "standin/composition.h"
#include "standin/image.h"
#include "standin/render_protocol.h"
#include "ids/effect_ids.h"
#include "support/host_fixture.h"

namespace {

standin::Image Foreground(int w, int h) {
    standin::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Opaque inside, fading towards the left and top edges; 8-bit values.
            const int a = std::min(255, 64 + 48 * std::min(x, y));
            image.At(x, y) =
                PF_PixelFloat{a / 255.0f, (x * 37 % 256) / 255.0f, (y * 11 % 256) / 255.0f, 0.5f};
        }
    image.from_8bit = true;
    return image;
}

standin::Image Background(int w, int h) {
    standin::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.At(x, y) =
                PF_PixelFloat{1.0f, ((x + y) % 256) / 255.0f, 0.75f, ((x * 3) % 256) / 255.0f};
    image.from_8bit = true;
    return image;
}

bool AnyNaN(const standin::Image& image) {
    for (const PF_PixelFloat& p : image.pixels)
        if (std::isnan(p.alpha) || std::isnan(p.red) || std::isnan(p.green) || std::isnan(p.blue))
            return true;
    return false;
}

// Free memory as the kernel reports it, in bytes; 0 when unknown.
// The memory the kernel says is available, or a negative number when it
// says nothing.
double AvailableBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    double kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") return kib * 1024.0;
        meminfo.ignore(256, '\n');
    }
    return -1;
}

struct Extreme {
    const char* name;
    int width, height;
    A_short depth;
    bool background;
    double wrap, blur;
    PF_RationalScale downsample;
    A_long view;
};

class ExtremeFramesTest : public velmora_test::HostTest {
protected:
    ExtremeFramesTest() {
        PF_InData in = host.MakeInData(host.InstanceContext());
        PF_OutData out{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    }

    void Render(const Extreme& e) {
        SCOPED_TRACE(e.name);
        standin::Host& h = host;
        const A_long id = ++layers_;
        h.Comp().AddLayer(id, "foreground", Foreground(e.width, e.height));
        if (e.background)
            h.Comp().AddLayer(id + 1000, "background", Background(e.width + 3, e.height + 2));
        h.Comp().SetEffectLayer(id);

        standin::FrameRequest r;
        r.depth = e.depth;
        r.downsample_x = r.downsample_y = e.downsample;
        r.overrides = {{PARAM_BACKGROUND_LAYER, e.background ? id + 1000 : 0},
                       {PARAM_WRAP_WIDTH, e.wrap},
                       {PARAM_BACKGROUND_BLUR, e.blur},
                       {PARAM_VIEW, e.view},
                       {PARAM_BIAS_AMOUNT, 40},
                       {PARAM_TINT_SATURATION, 30},
                       // Linear light raises alpha to a power on the way in
                       // and out, so the alpha check runs without it; the
                       // other views work in linear light.
                       {PARAM_AUTO_DETECT_GAMMA, 0},
                       {PARAM_GAMMA_CORRECTION, e.view == VIEW_FINAL_COMPOSITE ? 0 : 1}};
        const standin::FrameResult result = standin::RenderFrame(h, r);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_TRUE(result.rendered);
        const A_long w = standin::ScaleLength(e.width, e.downsample);
        const A_long hgt = standin::ScaleLength(e.height, e.downsample);
        ASSERT_EQ(result.output.width, w);
        ASSERT_EQ(result.output.height, hgt);
        EXPECT_FALSE(AnyNaN(result.output));
        EXPECT_EQ(h.Leaks(), "");
        if (e.view != VIEW_FINAL_COMPOSITE) return;
        // The composite keeps the foreground's alpha wherever it is.
        const standin::Image expected =
            standin::IsUnitScale(e.downsample)
                ? Foreground(e.width, e.height)
                : standin::Downsample(Foreground(e.width, e.height), e.downsample, e.downsample);
        long wrong = 0;
        for (size_t i = 0; i < expected.pixels.size(); ++i) {
            const float a = result.output.pixels[i].alpha;
            const float want = expected.pixels[i].alpha;
            // 8-bit output rounds to the nearest of 256 levels.
            wrong += std::fabs(a - want) > (e.depth == 8 ? 0.501f / 255 : 1e-5f);
        }
        EXPECT_EQ(wrong, 0) << "pixels whose alpha is not the foreground's";
    }

    A_long layers_ = 0;
};

TEST_F(ExtremeFramesTest, TinyThinAndCoarseFramesRender) {
    const PF_RationalScale full{1, 1};
    const Extreme cases[] = {
        {"1x1", 1, 1, 8, true, 100, 10, full, VIEW_FINAL_COMPOSITE},
        {"1x1 float, radii 2000", 1, 1, 32, true, 2000, 2000, full, VIEW_FINAL_COMPOSITE},
        {"1x1 wrap matte", 1, 1, 32, false, 2000, 2000, full, VIEW_WRAP_MATTE},
        {"1x300", 1, 300, 8, true, 2000, 2000, full, VIEW_FINAL_COMPOSITE},
        {"300x1", 300, 1, 32, true, 2000, 2000, full, VIEW_WRAP_ON_BLACK},
        {"300x1 background view", 300, 1, 8, true, 100, 2000, full, VIEW_BACKGROUND},
        {"radii 2000 on 64x48", 64, 48, 32, true, 2000, 2000, full, VIEW_FINAL_COMPOSITE},
        {"radii 2000 wrap solo", 64, 48, 8, true, 2000, 2000, full, VIEW_WRAP_SOLO},
        {"downsample 1/8", 203, 121, 8, true, 2000, 2000, {1, 8}, VIEW_FINAL_COMPOSITE},
        {"downsample 1/8 to one pixel", 7, 5, 32, true, 100, 10, {1, 8}, VIEW_FINAL_COMPOSITE},
    };
    for (const Extreme& e : cases) Render(e);
}

// GCC says so with __SANITIZE_ADDRESS__, clang (the fuzzing build) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_UNDER_ASAN 1
#endif
#endif

// 8192 x 8192: every float buffer of the frame is 1 GiB, and a frame with a
// background holds about eleven of them at its peak (the layers' images, the
// host's worlds, the effect's work buffers, the result read back).
TEST_F(ExtremeFramesTest, A8192SquareFrameRendersWhenMemoryAllows) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "8192x8192 is too slow under ThreadSanitizer; the small frames run here";
#endif
    constexpr int kSide = 8192;
    double need = 12.0 * (double(kSide) * kSide * sizeof(PF_PixelFloat));
#if defined(VELMORA_TEST_UNDER_ASAN)
    need *= 1.3;  // shadow memory and the quarantine of freed blocks
#endif
    const double available = AvailableBytes();
    // Unknown memory is no reason to leave the largest frame untried.
    ASSERT_GE(available, 0) << "/proc/meminfo gives no MemAvailable";
    if (available < need) {
        GTEST_SKIP() << "8192x8192 needs about " << need / (1 << 30) << " GiB, "
                     << available / (1 << 30) << " GiB available";
    }
    Render({"8192x8192", kSide, kSide, 32, true, 100, 10, {1, 1}, VIEW_FINAL_COMPOSITE});
    std::printf("extreme frames: rendered %dx%d in float with a background\n", kSide, kSide);
}

}  // namespace
