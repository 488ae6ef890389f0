// Whole frames held to the bits they had when the kernels and the host's
// iterate engines were last known right: a fixed set of looks, every view, in
// 8-bit and in float, on one thread and on several, each reduced to a
// checksum of the output's bytes. Any change to an operation's order, a
// rounding, a clamp, or the way the engines split the work shows up here,
// including on thread counts where blocks end mid-row or mid-column.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "ids/effect_ids.h"
#include "standin/composition.h"
#include "standin/image.h"
#include "standin/iterate.h"
#include "standin/render_protocol.h"
#include "support/host_fixture.h"

namespace {

// Odd sizes, so that no block of rows or columns is a whole number of cache
// lines and the folding at the edges is never symmetric.
constexpr int kWidth = 203;
constexpr int kHeight = 117;

float Byte(unsigned v) { return static_cast<float>(v % 256) / 255.0f; }

// A soft-edged, textured element: opaque inside, a ramp across its edge.
standin::Image Foreground() {
    standin::Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - kWidth / 2, dy = y - kHeight / 2;
            const int d = dx * dx / 4 + dy * dy;  // an ellipse twice as wide as tall
            const int a = d < 900 ? 255 : d > 1700 ? 0 : 255 - (d - 900) * 255 / 800;
            image.At(x, y) =
                PF_PixelFloat{Byte(a), Byte(x * 7 + y * 3), Byte(x * y + 40), Byte(200 - x - 2 * y)};
        }
    image.from_8bit = true;
    return image;
}

// A plate with a bright region past 1 (float renders keep it, 8-bit clips it)
// and a few zero-alpha pixels; larger than the element, as plates are.
standin::Image Background() {
    const int w = kWidth + 9, h = kHeight + 5;
    standin::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float hot = x > w / 2 && y < h / 3 ? 1.75f : 1.0f;
            image.At(x, y) = PF_PixelFloat{(x * 13 + y) % 97 == 0 ? 0.0f : 1.0f,
                                           hot * Byte(x * 5 + y * 9), Byte(x * 3 + 120) * 0.9f,
                                           hot * Byte(y * 17 + x)};
        }
    return image;
}

using Settings = std::vector<std::pair<PF_ParamIndex, double>>;

struct Look {
    const char* name;
    Settings settings;
    PF_RationalScale downsample;
    // FNV-1a of the five views' output bytes in order, 8-bit and float.
    std::uint64_t sum8, sum32;
};

std::uint64_t Fnv1a(std::uint64_t h, const void* data, std::size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

class FrameChecksumsTest : public velmora_test::HostTest {
protected:
    FrameChecksumsTest() {
        PF_InData in = host.MakeInData(host.InstanceContext());
        PF_OutData out{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        host.Comp().AddLayer(1, "foreground", Foreground());
        host.Comp().AddLayer(2, "background", Background());
        host.Comp().SetEffectLayer(1);
    }

    std::uint64_t Checksum(const Look& look, A_short depth) {
        static const A_long kViews[] = {VIEW_BACKGROUND, VIEW_WRAP_MATTE, VIEW_WRAP_SOLO,
                                        VIEW_WRAP_ON_BLACK, VIEW_FINAL_COMPOSITE};
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (A_long view : kViews) {
            standin::FrameRequest r;
            r.depth = depth;
            r.downsample_x = r.downsample_y = look.downsample;
            r.overrides = {{PARAM_BACKGROUND_LAYER, 2}, {PARAM_AUTO_DETECT_GAMMA, 0}};
            r.overrides.insert(r.overrides.end(), look.settings.begin(), look.settings.end());
            r.overrides.push_back({PARAM_VIEW, view});
            const standin::FrameResult result = standin::RenderFrame(host, r);
            EXPECT_EQ(result.err, PF_Err_NONE) << "view " << view;
            EXPECT_TRUE(result.rendered) << "view " << view;
            const int size[2] = {result.output.width, result.output.height};
            h = Fnv1a(h, size, sizeof size);
            if (depth == 8) {
                h = Fnv1a(h, result.output8.data(), result.output8.size() * sizeof(PF_Pixel));
            } else {
                h = Fnv1a(h, result.output.pixels.data(),
                          result.output.pixels.size() * sizeof(PF_PixelFloat));
            }
        }
        return h;
    }
};

TEST_F(FrameChecksumsTest, EveryViewOfEveryLookKeepsItsBits) {
    const PF_RationalScale full{1, 1};
    const Look looks[] = {
        {"defaults", {}, full, 0x23df298710850a5aull, 0xfe2f6e97bec1be03ull},
        {"wide wrap, heavy blur, add, linear light",
         {{PARAM_WRAP_WIDTH, 180},
          {PARAM_BACKGROUND_BLUR, 150},
          {PARAM_BLEND_MODE, BLEND_ADD},
          {PARAM_GAMMA_CORRECTION, 1}},
         full,
         0xc54cd741aca96c5ull,
         0xbf45fcaf55336ca5ull},
        {"exposure, saturation up, screen, premultiplied background",
         {{PARAM_EXPOSURE, 1.6},
          {PARAM_TINT_SATURATION, 45},
          {PARAM_BLEND_MODE, BLEND_SCREEN},
          {PARAM_PREMULT_BACKGROUND, 1},
          {PARAM_BLEND_WITH_ORIGINAL, 30}},
         full,
         0xa873341a76e31873ull,
         0xcb050eb6d7e17158ull},
        {"towards grey, bias with a gamma, soft light",
         {{PARAM_TINT_SATURATION, -60},
          {PARAM_BIAS_AMOUNT, 70},
          {PARAM_BIAS_EXPOSURE, 1.8},
          {PARAM_BIAS_GAMMA, 0.6},
          {PARAM_BLEND_MODE, BLEND_SOFT_LIGHT}},
         full,
         0x9311d7fa3271b029ull,
         0x1037a9c5803e7c8dull},
        {"one matte picked, clamped background, multiply, linear",
         {{PARAM_TOP, 2},
          {PARAM_WRAP_WIDTH, 37},
          {PARAM_BACKGROUND_BLUR, 7},
          {PARAM_BLEND_MODE, BLEND_MULTIPLY},
          {PARAM_GAMMA_CORRECTION, 1},
          {PARAM_BIAS_AMOUNT, 40}},
         full,
         0xbaed91c8c1e64476ull,
         0x4522af7bc165b78cull},
        {"no wrap, no blur, under, lighten off the original",
         {{PARAM_WRAP_WIDTH, 0},
          {PARAM_BACKGROUND_BLUR, 0},
          {PARAM_BLEND_MODE, BLEND_UNDER},
          {PARAM_BLEND_WITH_ORIGINAL, 100}},
         full,
         0xc4427acfe939d501ull,
         0xe06c3e15787eb7c1ull},
        {"radii past the frame, lighten",
         {{PARAM_WRAP_WIDTH, 900}, {PARAM_BACKGROUND_BLUR, 700}, {PARAM_BLEND_MODE, BLEND_LIGHTEN}},
         full,
         0x87bde0a08bf633ddull,
         0xad163b0e44f995bfull},
        {"half resolution, linear, bias",
         {{PARAM_WRAP_WIDTH, 75},
          {PARAM_BACKGROUND_BLUR, 31},
          {PARAM_GAMMA_CORRECTION, 1},
          {PARAM_BIAS_AMOUNT, 100},
          {PARAM_TINT_SATURATION, 20}},
         {1, 2},
         0xb045d675a32bc412ull,
         0x219ec09cd99a1db2ull},
    };
    // One thread; a count whose blocks end inside cache lines; every core.
    for (int threads : {1, 3, 0}) {
        host.Iterate().SetThreads(threads);
        for (const Look& look : looks) {
            SCOPED_TRACE(look.name);
            const std::uint64_t sum8 = Checksum(look, 8), sum32 = Checksum(look, 32);
            EXPECT_EQ(sum8, look.sum8) << "8-bit, threads " << threads << std::hex << ": 0x" << sum8;
            EXPECT_EQ(sum32, look.sum32)
                << "float, threads " << threads << std::hex << ": 0x" << sum32;
        }
    }
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
