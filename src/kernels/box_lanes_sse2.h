// Four-float lanes in SSE registers for the block passes (box_block_passes.h).
// Private to src/kernels/ and internal to each file that includes it: the
// AVX2 file compiles them again, with its own encoding, for its last columns.
#pragma once

#include <emmintrin.h>

#include <cstddef>

namespace {

// Four runs' samples of one channel.
struct SseChannel {
    typedef __m128 V;
    static constexpr int kWidth = 4;
    static V Zero() { return _mm_setzero_ps(); }
    static V Set1(float v) { return _mm_set1_ps(v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    // minps keeps its second operand when either is not a number, as the
    // scalar minss of the per-run kernels does: NaN becomes 1.
    static V Clamp01(V v) { return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(1.0f)), _mm_setzero_ps()); }
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V LoadStrided(const char* p, std::ptrdiff_t step) {
        const float* f = reinterpret_cast<const float*>(p);
        const std::ptrdiff_t s = step / static_cast<std::ptrdiff_t>(sizeof(float));
        return _mm_setr_ps(f[0], f[s], f[2 * s], f[3 * s]);
    }
    static void StoreStrided(char* p, std::ptrdiff_t step, V v) {
        _mm_store_ss(reinterpret_cast<float*>(p), v);
        _mm_store_ss(reinterpret_cast<float*>(p + step),
                     _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(reinterpret_cast<float*>(p + 2 * step), _mm_movehl_ps(v, v));
        _mm_store_ss(reinterpret_cast<float*>(p + 3 * step),
                     _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    static void Transpose(V* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

// One whole float pixel: alpha, red, green, blue in memory order.
struct SsePixel {
    typedef __m128 V;
    static constexpr int kPixels = 1;
    static V Zero() { return _mm_setzero_ps(); }
    static V Set1(float v) { return _mm_set1_ps(v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    // The scalar minimum and maximum touch lane 0 (alpha) only.
    static V ClampAlpha(V v) { return _mm_max_ss(_mm_min_ss(v, _mm_set_ss(1.0f)), _mm_setzero_ps()); }
    static V Load(const char* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
    static void Store(char* p, V v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }
    // Past the caches, to 16-byte aligned pixels.
    static void Stream(char* p, V v) { _mm_stream_ps(reinterpret_cast<float*>(p), v); }
    static constexpr std::ptrdiff_t kStreamAlignment = 16;
    static V LoadRows(const char* const* rows, std::ptrdiff_t at) { return Load(rows[0] + at); }
    static void StoreRows(char* const* rows, std::ptrdiff_t at, V v) { Store(rows[0] + at, v); }
};

}  // namespace
