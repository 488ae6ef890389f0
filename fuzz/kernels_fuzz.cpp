// Runs every kernel over worlds of random size and row padding, with random
// records and pixels (NaN and infinities included), the way the host's
// iterate suites call them, and checks that nothing outside the rows moved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/pf_suites.h"
#include "kernels/kernels.h"
#include "padded.h"

using velmora_fuzz::GuardedWorld;

namespace {

float RandomFloat(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 0.0f;
    case 4: return 1.0f;
    default: return data.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
    }
}

void FillFloat(GuardedWorld& w, FuzzedDataProvider& data) {
    PF_EffectWorld* world = w.world();
    for (A_long y = 0; y < world->height; ++y) {
        auto* row = reinterpret_cast<PF_PixelFloat*>(w.Row(y));
        for (A_long x = 0; x < world->width; ++x) {
            row[x] = {RandomFloat(data), RandomFloat(data), RandomFloat(data), RandomFloat(data)};
        }
    }
}

void Fill8(GuardedWorld& w, FuzzedDataProvider& data) {
    PF_EffectWorld* world = w.world();
    for (A_long y = 0; y < world->height; ++y) {
        uint8_t* row = w.Row(y);
        for (size_t b = 0; b < w.RowPixelBytes(); ++b) row[b] = data.ConsumeIntegral<uint8_t>();
    }
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void RunGeneric(GenericKernel fn, BoxBlurInfo* info, A_long iterations) {
    for (A_long i = 0; i < iterations; ++i) Check(fn(info, 0, i, iterations) == A_Err_NONE);
}

void RunPixels(PF_IteratePixelFloatFunc fn, void* refcon, GuardedWorld* src, GuardedWorld& dst) {
    PF_EffectWorld* d = dst.world();
    for (A_long y = 0; y < d->height; ++y) {
        auto* out = reinterpret_cast<PF_PixelFloat*>(dst.Row(y));
        auto* in = src ? reinterpret_cast<PF_PixelFloat*>(src->Row(y)) : out;
        for (A_long x = 0; x < d->width; ++x) Check(fn(refcon, x, y, &in[x], &out[x]) == PF_Err_NONE);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const A_long width = data.ConsumeIntegralInRange<A_long>(1, 48);
    const A_long height = data.ConsumeIntegralInRange<A_long>(1, 48);
    const size_t padding = data.ConsumeIntegralInRange<size_t>(0, 5) * 16;

    GuardedWorld a(width, height, sizeof(PF_PixelFloat), padding);
    GuardedWorld b(width, height, sizeof(PF_PixelFloat), padding);
    GuardedWorld bytes8(width, height, sizeof(PF_Pixel), padding);
    FillFloat(a, data);
    FillFloat(b, data);
    Fill8(bytes8, data);

    BoxBlurInfo info{};
    info.radius = data.ConsumeIntegralInRange<A_long>(0, 3 * (width > height ? width : height));
    info.mirrorEdges = data.ConsumeBool();
    info.writeAlpha = data.ConsumeBool();
    info.readAlpha = data.ConsumeBool();
    info.channel = data.ConsumeIntegralInRange<A_long>(-1, 8);

    // Single-channel passes, across worlds and in place with distinct channels.
    info.src = a.world();
    info.dst = b.world();
    RunGeneric(BoxW, &info, height);
    RunGeneric(BoxH, &info, width);
    info.dst = a.world();
    info.readAlpha = !info.writeAlpha;
    RunGeneric(BoxW, &info, height);
    RunGeneric(BoxH, &info, width);

    // Four-channel passes always write another world.
    info.src = a.world();
    info.dst = b.world();
    RunGeneric(Box_W_RGBA_32, &info, height);
    RunGeneric(Box_H_RGBA_32, &info, width);

    // Depth conversion both ways, and the matte merge.
    info.src = bytes8.world();
    info.dst = a.world();
    RunGeneric(Iterate8_to_32, &info, height);
    info.src = b.world();
    info.dst = bytes8.world();
    RunGeneric(Iterate32_to_8, &info, height);
    info.dst = b.world();
    RunGeneric(RGB2A_32, &info, height);

    ToneInfo tone{data.ConsumeBool(), data.ConsumeFloatingPointInRange<double>(0.0, 100.0),
                  data.ConsumeFloatingPointInRange<double>(0.0, 5.0),
                  data.ConsumeFloatingPointInRange<double>(0.0, 1.0)};
    TintInfo tint{data.ConsumeFloatingPointInRange<double>(-1.0, 10.0), 0, 0, 0, 0};
    RunPixels(Gamma32, &tone, &a, b);
    RunPixels(Bias32, &tone, &a, b);
    RunPixels(Bias32Matte, &tone, &a, b);
    RunPixels(Delegate, &tint, nullptr, b);
    RunPixels(MultBG, nullptr, &a, b);
    RunPixels(Clamp32, nullptr, nullptr, b);
    RunPixels(ViewMatte32, nullptr, nullptr, a);
    RunPixels(RemoveAlpha32, nullptr, nullptr, b);
    RunPixels(MaxAlpha32, nullptr, nullptr, a);

    Check(a.GuardsIntact() && b.GuardsIntact() && bytes8.GuardsIntact());
    return 0;
}
