// The block passes on AVX2: eight runs of one channel, or two pixels, per
// register. Only this file is compiled for AVX2, and only its functions:
// everything it includes from elsewhere is included before the target
// switch, so no inline function shared with the other files gets AVX
// instructions; the kernels run only where WidestBoxBlockKernels finds the
// processor and its system able to. The target has no FMA, so no multiply
// and add can be fused.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/kernels.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "kernels/box_lanes_sse2.h"
#include "kernels/box_block_passes.h"

namespace {

struct AvxChannel {
    typedef __m256 V;
    static constexpr int kWidth = 8;
    static V Zero() { return _mm256_setzero_ps(); }
    static V Set1(float v) { return _mm256_set1_ps(v); }
    static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // As SseChannel: the minimum keeps 1 for not-a-number.
    static V Clamp01(V v) {
        return _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(1.0f)), _mm256_setzero_ps());
    }
    static V Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V LoadStrided(const char* p, std::ptrdiff_t step) {
        return _mm256_set_m128(SseChannel::LoadStrided(p + 4 * step, step),
                               SseChannel::LoadStrided(p, step));
    }
    static void StoreStrided(char* p, std::ptrdiff_t step, V v) {
        SseChannel::StoreStrided(p, step, _mm256_castps256_ps128(v));
        SseChannel::StoreStrided(p + 4 * step, step, _mm256_extractf128_ps(v, 1));
    }
    static void Transpose(V* r) {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }
};

// Two whole pixels: adjacent ones (vertical blocks) or one of each of two
// rows (horizontal blocks), each in its own 128-bit half.
struct AvxPixels {
    typedef __m256 V;
    static constexpr int kPixels = 2;
    static V Zero() { return _mm256_setzero_ps(); }
    static V Set1(float v) { return _mm256_set1_ps(v); }
    static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // Lanes 0 and 4 are the two alphas; the minimum and maximum are those
    // of the scalar rule, the other lanes pass through.
    static V ClampAlpha(V v) {
        const V clamped = _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(1.0f)), _mm256_setzero_ps());
        return _mm256_blend_ps(v, clamped, 0x11);
    }
    static V Load(const char* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
    static void Store(char* p, V v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
    static void Stream(char* p, V v) { _mm256_stream_ps(reinterpret_cast<float*>(p), v); }
    static constexpr std::ptrdiff_t kStreamAlignment = 32;
    static V LoadRows(const char* const* rows, std::ptrdiff_t at) {
        return _mm256_loadu2_m128(reinterpret_cast<const float*>(rows[1] + at),
                                  reinterpret_cast<const float*>(rows[0] + at));
    }
    static void StoreRows(char* const* rows, std::ptrdiff_t at, V v) {
        _mm256_storeu2_m128(reinterpret_cast<float*>(rows[1] + at),
                            reinterpret_cast<float*>(rows[0] + at), v);
    }
};

A_Err AvxRows(void* refcon, A_long, A_long i, A_long) {
    ChannelRowsBlock<AvxChannel>(*static_cast<const BoxBlockInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err AvxColumns(void* refcon, A_long, A_long i, A_long) {
    ChannelColumnsBlock<AvxChannel>(*static_cast<const BoxBlockInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err AvxRgbaRows(void* refcon, A_long, A_long i, A_long) {
    PixelRowsBlock<AvxPixels, SsePixel>(*static_cast<const BoxBlurInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err AvxRgbaColumns(void* refcon, A_long, A_long i, A_long) {
    PixelColumnsBlock<AvxPixels, SsePixel>(*static_cast<const BoxBlurInfo*>(refcon), i);
    return A_Err_NONE;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

extern const BoxBlockKernels kBoxBlocksAvx2 = {"AVX2", AvxRows, AvxColumns, AvxRgbaRows,
                                               AvxRgbaColumns};
