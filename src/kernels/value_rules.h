// The two value rules every kernel applies to what it writes, and pixel
// addressing shared by the kernel files. Private to src/kernels/.
#pragma once

#include <cstddef>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "host/host_api.h"

namespace velmora_kernels {

// Into [0, 1]; not-a-number becomes 1. A minimum then a maximum: on x86 the
// two single instructions have exactly these semantics (the first operand is
// kept only when the comparison holds, so NaN gives the bound), and they keep
// the box passes free of data-dependent branches on noisy mattes.
inline float Clamp01(float v) {
#if defined(__SSE__) || defined(_M_X64)
    const __m128 atMostOne = _mm_min_ss(_mm_set_ss(v), _mm_set_ss(1.0f));
    return _mm_cvtss_f32(_mm_max_ss(atMostOne, _mm_setzero_ps()));
#else
    const float atMostOne = v < 1.0f ? v : 1.0f;
    return atMostOne > 0.0f ? atMostOne : 0.0f;
#endif
}

// Zero, negative and not-a-number all become 0.
inline float PositivePart(float v) { return v > 0.0f ? v : 0.0f; }

// Start of row y; rowbytes is signed and may exceed the pixels' width.
inline char* RowOf(const PF_EffectWorld* world, A_long y) {
    return reinterpret_cast<char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
}

}  // namespace velmora_kernels
