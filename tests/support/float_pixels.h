// Direct pixel access to float worlds, for tests that prepare buffers and
// read results without going through the host.
#pragma once

#include <cstddef>

#include "host/pf_types.h"

namespace velmora_test {

inline PF_PixelFloat& FloatPixel(const PF_EffectWorld& world, A_long x, A_long y) {
    char* row = reinterpret_cast<char*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes;
    return reinterpret_cast<PF_PixelFloat*>(row)[x];
}

inline PF_Pixel& Pixel8(const PF_EffectWorld& world, A_long x, A_long y) {
    char* row = reinterpret_cast<char*>(world.data) + static_cast<std::ptrdiff_t>(y) * world.rowbytes;
    return reinterpret_cast<PF_Pixel*>(row)[x];
}

template <typename Fn>
void ForEachPixel(const PF_EffectWorld& world, Fn fn) {
    for (A_long y = 0; y < world.height; ++y) {
        for (A_long x = 0; x < world.width; ++x) fn(x, y, FloatPixel(world, x, y));
    }
}

}  // namespace velmora_test
