// Runs every kernel over worlds of random size and row padding, with random
// records and pixels (NaN and infinities included), the way the host's
// iterate suites call them, and checks that nothing outside the rows moved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/pf_suites.h"
#include "kernels/kernels.h"
#include "support/padded_world.h"

using velmora_test::ByteWorld;
using velmora_test::FloatWorld;
using velmora_test::RunPixels;

namespace {

// Five of the eight draws give a fixed value and the other three a float from -4 to 4. A spent
// provider returns the low end of a range, here 0, so once the input runs out every further sample
// is NaN.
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

// The braces evaluate their draws left to right, so one input fills the same pixels under every
// compiler; function arguments would not promise that order.
void FillFloat(FloatWorld& w, FuzzedDataProvider& data) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x)
            w.at(x, y) = {RandomFloat(data), RandomFloat(data), RandomFloat(data), RandomFloat(data)};
}

void Fill8(ByteWorld& w, FuzzedDataProvider& data) {
    for (A_long y = 0; y < w.height(); ++y)
        for (A_long x = 0; x < w.width(); ++x)
            w.at(x, y) = {data.ConsumeIntegral<uint8_t>(), data.ConsumeIntegral<uint8_t>(),
                          data.ConsumeIntegral<uint8_t>(), data.ConsumeIntegral<uint8_t>()};
}

// Aborts in every build, where an assert would vanish under NDEBUG.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Stands in for the host's generic iteration: one call per index, in rising order on one thread,
// and any error code aborts. The caller picks the count: height for passes along rows, width for
// passes along columns.
void RunGeneric(GenericKernel fn, BoxBlurInfo* info, A_long iterations) {
    for (A_long i = 0; i < iterations; ++i) Check(fn(info, 0, i, iterations) == A_Err_NONE);
}

}  // namespace

// The order of the draws is the input format. Adding, removing or moving one changes what each
// saved corpus input means from there on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const A_long width = data.ConsumeIntegralInRange<A_long>(1, 48);
    const A_long height = data.ConsumeIntegralInRange<A_long>(1, 48);
    // Gives 0, 16, 32, 48, 64 or 80, so rows without padding are covered too.
    const size_t padding = data.ConsumeIntegralInRange<size_t>(0, 5) * 16;

    // Guard bands before and after the rows whatever their padding.
    constexpr A_long kGuardBytes = 64;
    FloatWorld a(width, height, A_long(padding), kGuardBytes);
    FloatWorld b(width, height, A_long(padding), kGuardBytes);
    ByteWorld bytes8(width, height, A_long(padding), kGuardBytes);
    FillFloat(a, data);
    FillFloat(b, data);
    Fill8(bytes8, data);

    BoxBlurInfo info{};
    // Up to three times the longer side: a 48 by 10 world draws 0 to 144, so the box can reach far
    // past both edges, with mirroring on or off.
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
    // Source and destination are now both a. The two flags were drawn separately and could agree,
    // so they are forced apart here: writeAlpha true gives readAlpha false.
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
    // b still holds what the box passes left, so NaN and infinities can reach the conversion to
    // bytes. a has just been filled from bytes.
    info.src = b.world();
    info.dst = bytes8.world();
    RunGeneric(Iterate32_to_8, &info, height);
    // The source stays b, so this merge runs in place.
    info.dst = b.world();
    RunGeneric(RGB2A_32, &info, height);

    ToneInfo tone{data.ConsumeBool(), data.ConsumeFloatingPointInRange<double>(0.0, 100.0),
                  data.ConsumeFloatingPointInRange<double>(0.0, 5.0),
                  data.ConsumeFloatingPointInRange<double>(0.0, 1.0)};
    TintInfo tint{data.ConsumeFloatingPointInRange<double>(-1.0, 10.0), 0, 0, 0, 0};
    // No world is refilled between kernels, so each one starts from the pixels the earlier ones
    // left, and reordering these calls changes what is tested.
    Check(RunPixels(Gamma32, &tone, &a, b) == PF_Err_NONE);
    Check(RunPixels(Bias32, &tone, &a, b) == PF_Err_NONE);
    Check(RunPixels(Bias32Matte, &tone, &a, b) == PF_Err_NONE);
    Check(RunPixels(Delegate, &tint, nullptr, b) == PF_Err_NONE);
    Check(RunPixels(MultBG, nullptr, &a, b) == PF_Err_NONE);
    Check(RunPixels(Clamp32, nullptr, nullptr, b) == PF_Err_NONE);
    Check(RunPixels(ViewMatte32, nullptr, nullptr, a) == PF_Err_NONE);
    Check(RunPixels(RemoveAlpha32, nullptr, nullptr, b) == PF_Err_NONE);
    Check(RunPixels(MaxAlpha32, nullptr, nullptr, a) == PF_Err_NONE);

    // Checked once, after the last kernel, so a failure does not tell which one wrote outside its
    // rows. New kernels belong above this line.
    Check(a.PaddingIntact() && b.PaddingIntact() && bytes8.PaddingIntact());
    return 0;
}
