// Conversions between 8-bit and float rows, the merge of the three blurred
// mattes into alpha, and the short alpha operations of the views.
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_SSE2_PIXELS 1
#endif

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::RowOf;

namespace {

// The float nearest 1/255: 255 of them make exactly 1.0, and every byte
// survives the trip to float and back through the truncating conversion.
constexpr float kByteToFloat = 1.0f / 255.0f;

// Truncates rather than rounds, so values just below 1 stay below 255.
[[maybe_unused]] A_u_char FloatToByte(float v) {
    return static_cast<A_u_char>(static_cast<int>(static_cast<double>(Clamp01(v)) * 255.0));
}

#if defined(VELMORA_SSE2_PIXELS)
// A pixel's four channels are one register, lane k the channel at offset k in
// both pixel records, so each lane does exactly what the scalar rule does.
static_assert(offsetof(PF_Pixel, alpha) == 0 && offsetof(PF_Pixel, red) == 1 &&
                  offsetof(PF_Pixel, green) == 2 && offsetof(PF_Pixel, blue) == 3,
              "8-bit channels in alpha, red, green, blue order");
static_assert(offsetof(PF_PixelFloat, alpha) == 0 && offsetof(PF_PixelFloat, red) == 4 &&
                  offsetof(PF_PixelFloat, green) == 8 && offsetof(PF_PixelFloat, blue) == 12,
              "float channels in alpha, red, green, blue order");

// byte * (1/255) in single precision: the byte's conversion to float is exact.
// Only alpha (lane 0) is clamped, with the scalar minimum and maximum.
inline void ByteToFloatPixel(const PF_Pixel* s, PF_PixelFloat* d) {
    std::int32_t packed;
    std::memcpy(&packed, s, sizeof packed);
    const __m128i bytes = _mm_cvtsi32_si128(packed);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(kByteToFloat));
    const __m128 clamped = _mm_max_ss(_mm_min_ss(v, _mm_set_ss(1.0f)), _mm_setzero_ps());
    _mm_storeu_ps(reinterpret_cast<float*>(d), clamped);
}

// Clamp01 on every lane (minimum then maximum, so not-a-number gives 1), then
// each lane widened to double, times 255 and truncated, as FloatToByte does.
inline void FloatToBytePixel(const PF_PixelFloat* s, PF_Pixel* d) {
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(s));
    const __m128 c = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(1.0f)), _mm_setzero_ps());
    const __m128d scale = _mm_set1_pd(255.0);
    const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(c), scale));
    const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), scale));
    const __m128i ints = _mm_unpacklo_epi64(low, high);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
    const std::int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(d, &packed, sizeof packed);
}
#endif

}  // namespace

A_Err Convert8To32(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_Pixel* s = reinterpret_cast<const PF_Pixel*>(RowOf(info->src, i));
    PF_PixelFloat* d = reinterpret_cast<PF_PixelFloat*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    for (A_long x = 0; x < width; ++x) {
#if defined(VELMORA_SSE2_PIXELS)
        ByteToFloatPixel(s + x, d + x);
#else
        const PF_Pixel p = s[x];
        d[x].red = p.red * kByteToFloat;
        d[x].green = p.green * kByteToFloat;
        d[x].blue = p.blue * kByteToFloat;
        d[x].alpha = Clamp01(p.alpha * kByteToFloat);
#endif
    }
    return A_Err_NONE;
}

A_Err Convert32To8(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_PixelFloat* s = reinterpret_cast<const PF_PixelFloat*>(RowOf(info->src, i));
    PF_Pixel* d = reinterpret_cast<PF_Pixel*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    for (A_long x = 0; x < width; ++x) {
#if defined(VELMORA_SSE2_PIXELS)
        FloatToBytePixel(s + x, d + x);
#else
        const PF_PixelFloat p = s[x];
        d[x].red = FloatToByte(p.red);
        d[x].green = FloatToByte(p.green);
        d[x].blue = FloatToByte(p.blue);
        d[x].alpha = FloatToByte(p.alpha);
#endif
    }
    return A_Err_NONE;
}

A_Err MergeMatte32(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    PF_PixelFloat* row = reinterpret_cast<PF_PixelFloat*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    // Picking one matte replaces the merged alpha completely, so the merge is
    // only computed when it is what gets kept.
    switch (info->channel) {
        case 1:
            for (A_long x = 0; x < width; ++x) row[x].alpha = Clamp01(row[x].red);
            break;
        case 2:
            for (A_long x = 0; x < width; ++x) row[x].alpha = Clamp01(row[x].green);
            break;
        case 3:
            for (A_long x = 0; x < width; ++x) row[x].alpha = Clamp01(row[x].blue);
            break;
        default:
            for (A_long x = 0; x < width; ++x) {
                const float t = (row[x].red + row[x].green) + row[x].blue;
                // 0.3333, not a third: three full mattes merge to just under 1.
                row[x].alpha = Clamp01(static_cast<float>(static_cast<double>(t) * 0.3333));
            }
            break;
    }
    return A_Err_NONE;
}

PF_Err HoldOut32(void*, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    out->alpha = Clamp01(static_cast<float>((1.0 - static_cast<double>(in->alpha)) * static_cast<double>(out->alpha)));
    return PF_Err_NONE;
}

PF_Err Clamp32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    out->alpha = Clamp01(out->alpha);
    out->red = Clamp01(out->red);
    out->green = Clamp01(out->green);
    out->blue = Clamp01(out->blue);
    return PF_Err_NONE;
}

namespace {

PF_Err PremultiplyOpaque(PF_PixelFloat* out) {
    const float a = out->alpha;
    out->red = out->red * a;
    out->green = out->green * a;
    out->blue = out->blue * a;
    out->alpha = 1.0f;
    return PF_Err_NONE;
}

}  // namespace

PF_Err ViewMatte32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) { return PremultiplyOpaque(out); }

PF_Err RemoveAlpha32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) { return PremultiplyOpaque(out); }

PF_Err MaxAlpha32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    out->alpha = 1.0f;
    return PF_Err_NONE;
}
