// The two value rules every kernel applies to what it writes, and pixel
// addressing shared by the kernel files. Private to src/kernels/.
#pragma once

#include <cstddef>

#include "host/pf_types.h"

namespace velmora_kernels {

// Into [0, 1]; not-a-number becomes 1 (it fails both comparisons).
inline float Clamp01(float v) { return v <= 0.0f ? 0.0f : (v < 1.0f ? v : 1.0f); }

// Zero, negative and not-a-number all become 0.
inline float PositivePart(float v) { return v > 0.0f ? v : 0.0f; }

// Start of row y; rowbytes is signed and may exceed the pixels' width.
inline char* RowOf(const PF_EffectWorld* world, A_long y) {
    return reinterpret_cast<char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
}

}  // namespace velmora_kernels
