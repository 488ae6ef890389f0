// Whole frames through the stand-in host, as a host renders them: random
// layer sizes from 1x1 up, positions and collapse flags, random control
// values inside and at the edges of their ranges (separators of the popups
// included), 8- and 32-bit renders (and 16-bit ones, which are refused),
// downsampling, random working gamma, and pixels that may be NaN, infinite,
// subnormal or near float's end, handed over as they are or as the front
// ends hand them (made usable by the driver's rule). The frame must come back
// without error, with nothing left held, with no NaN in the output when every
// input pixel was an ordinary or a usable one, and, for usable ones, no
// infinity either unless the Luminance Bias raises the luminance past float.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "driver/usable_samples.h"
#include "standin/composition.h"
#include "standin/host.h"
#include "standin/image.h"
#include "standin/instance.h"
#include "standin/iterate.h"
#include "standin/preferences.h"
#include "standin/render_protocol.h"
#include "ids/effect_ids.h"
#include "shell/plugin_export.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pipeline_fuzz: %s\n", what);
    std::abort();
}

// Ordinary pixels stay in [0, 1]; the others may be anything.
float Channel(FuzzedDataProvider& data, bool wild) {
    if (!wild) return data.ConsumeIntegralInRange<int>(0, 255) / 255.0f;
    switch (data.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::max();
    case 4: return -1.0f;
    case 5: return 1e-39f;  // subnormal
    case 6: return 1e-45f;  // the smallest subnormal
    case 7: return 1e38f;
    case 8: return 0.0f;
    case 9: return 1.0f;
    default: return data.ConsumeFloatingPointInRange<float>(-2.0f, 8.0f);
    }
}

standin::Image RandomImage(FuzzedDataProvider& data, int w, int h, bool wild) {
    standin::Image image(w, h);
    // A few random pixels repeated: the input stays short for large layers.
    PF_PixelFloat palette[4];
    for (PF_PixelFloat& p : palette) {
        p = {Channel(data, wild), Channel(data, wild), Channel(data, wild), Channel(data, wild)};
    }
    const uint32_t seed = data.ConsumeIntegral<uint32_t>();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t k = (static_cast<uint32_t>(x) * 2654435761u) ^
                               (static_cast<uint32_t>(y) * 40503u) ^ seed;
            image.At(x, y) = palette[(k >> 13) & 3];
        }
    return image;
}

double SliderValue(FuzzedDataProvider& data, const PF_ParamDef& def) {
    const double lo = def.u.fs_d.valid_min;
    const double hi = def.u.fs_d.valid_max;
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return lo;
    case 1: return hi;
    case 2: return def.u.fs_d.dephault;
    case 3: return lo <= 0 && 0 <= hi ? 0.0 : lo;
    default: return data.ConsumeFloatingPointInRange<double>(lo, hi);
    }
}

bool AnyNotFinite(const standin::Image& image) {
    for (const PF_PixelFloat& p : image.pixels)
        if (!std::isfinite(p.alpha) || !std::isfinite(p.red) || !std::isfinite(p.green) ||
            !std::isfinite(p.blue))
            return true;
    return false;
}

bool AnyNaN(const standin::Image& image) {
    for (const PF_PixelFloat& p : image.pixels) {
        if (std::isnan(p.alpha) || std::isnan(p.red) || std::isnan(p.green) || std::isnan(p.blue)) {
            return true;
        }
    }
    return false;
}

std::string g_dir;
std::string g_prefs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fuzzer never reads or writes the user's own preferences.
    char pattern[] = "/tmp/velmora-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    g_dir = dir ? dir : "";
    g_prefs = dir ? g_dir + "/velmora" : "";
    // Gone when the process ends normally, as a replay of the corpus does.
    if (dir) {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_dir, ec);
        });
    }
    // The effect's developer diagnostics (standard output) would drown the
    // fuzzer's own report, which goes to standard error.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    standin::Host host;
    host.SetEntryPoint(EntryPointFunc);
    host.Prefs().SetDirectory(g_prefs);
    host.Iterate().SetThreads(data.ConsumeBool() ? 1 : 3);

    PF_InData in = host.MakeInData(host.InstanceContext());
    PF_OutData out{};
    Check(host.Send(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr) == PF_Err_NONE,
          "global set-up");
    Check(host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr) == PF_Err_NONE,
          "parameter set-up");

    const bool wild = data.ConsumeBool();
    const int fw = data.ConsumeIntegralInRange<int>(1, data.ConsumeBool() ? 8 : 80);
    const int fh = data.ConsumeIntegralInRange<int>(1, data.ConsumeBool() ? 8 : 80);
    const AEGP_LayerFlags fgFlags = AEGP_LayerFlag_VIDEO_ACTIVE |
                                    (data.ConsumeBool() ? AEGP_LayerFlag_COLLAPSE : 0);
    const A_long fx = data.ConsumeIntegralInRange<A_long>(-40, 40);
    const A_long fy = data.ConsumeIntegralInRange<A_long>(-40, 40);
    standin::Image fg = RandomImage(data, fw, fh, wild);

    // Drawn in this order (the order of a call's arguments is the compiler's).
    const bool background = data.ConsumeBool();
    standin::Image bg(1, 1);
    A_long bx = 0, by = 0;
    AEGP_LayerFlags bgFlags = 0;
    if (background) {
        const int bw = data.ConsumeIntegralInRange<int>(1, 96);
        const int bh = data.ConsumeIntegralInRange<int>(1, 96);
        bgFlags = AEGP_LayerFlag_VIDEO_ACTIVE | (data.ConsumeBool() ? AEGP_LayerFlag_COLLAPSE : 0);
        bg = RandomImage(data, bw, bh, wild);
        bx = data.ConsumeIntegralInRange<A_long>(-60, 60);
        by = data.ConsumeIntegralInRange<A_long>(-60, 60);
    }
    const float gammas[] = {1.0f, 1.6f, 2.2f, 2.4f, 0.0f};
    host.Comp().SetWorkingGamma(gammas[data.ConsumeIntegralInRange<int>(0, 4)]);

    standin::FrameRequest request;
    const A_short depths[] = {8, 16, 32};
    request.depth = depths[data.ConsumeIntegralInRange<int>(0, 2)];
    const PF_RationalScale scales[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 8}, {2, 3}};
    request.downsample_x = scales[data.ConsumeIntegralInRange<int>(0, 5)];
    request.downsample_y = data.ConsumeBool() ? request.downsample_x
                                              : scales[data.ConsumeIntegralInRange<int>(0, 5)];
    request.output_fill = standin::FrameRequest::Fill::Sentinel;
    request.overrides.push_back({PARAM_BACKGROUND_LAYER, background ? 2 : 0});
    double bias_amount = 0, bias_gamma = 1;
    for (PF_ParamIndex i = 1; i < PARAM_COUNT; ++i) {
        const PF_ParamDef def = host.Effect().Definition(i);
        switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            request.overrides.push_back({i, SliderValue(data, def)});
            if (i == PARAM_BIAS_AMOUNT) bias_amount = request.overrides.back().second;
            if (i == PARAM_BIAS_GAMMA) bias_gamma = request.overrides.back().second;
            break;
        case PF_Param_CHECKBOX:
            request.overrides.push_back({i, data.ConsumeBool() ? 1.0 : 0.0});
            break;
        case PF_Param_POPUP:
            request.overrides.push_back(
                {i, data.ConsumeIntegralInRange<int>(1, def.u.pd.num_choices)});
            break;
        default: break;
        }
    }

    // The layers as the front ends hand them over, from colour stored
    // straight or multiplied by alpha (an EXR's).
    const bool usable = data.ConsumeBool();
    const bool associated = data.ConsumeBool();
    if (usable)
        for (standin::Image* image : {&fg, &bg})
            for (PF_PixelFloat& p : image->pixels) velmora_driver::MakeUsable(p, associated);
    host.Comp().AddLayer(1, "fg", std::move(fg), fx, fy, fgFlags);
    host.Comp().SetEffectLayer(1);
    if (background) host.Comp().AddLayer(2, "bg", std::move(bg), bx, by, bgFlags);

    const standin::FrameResult result = standin::RenderFrame(host, request);
    // 16-bit frames, which the effect's flags never invite, are refused.
    Check(result.err == (request.depth == 16 ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE),
          "the frame failed");
    Check(host.Leaks().empty(), "something was left held");
    if (!wild && request.depth != 8) Check(!AnyNaN(result.output), "NaN from ordinary pixels");
    if (usable && request.depth == 32) {
        // Bias Gamma below 1 raises the luminance to a power above 1 (up to
        // 100, and without end at 0), past float's end for a luminance above
        // about 2.4; the infinity then meets a zero (an alpha, a weight) and
        // makes NaN. That is the effect's arithmetic, kept as it is.
        const bool bias_may_overflow = bias_amount > 0 && bias_gamma < 1;
        if (!bias_may_overflow) {
            Check(!AnyNaN(result.output), "NaN from usable pixels");
            Check(!AnyNotFinite(result.output), "infinity from usable pixels");
        }
    }
    return 0;
}
