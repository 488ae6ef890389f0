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

A_Err Iterate8_to_32(void* refcon, A_long, A_long i, A_long) {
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

A_Err Iterate32_to_8(void* refcon, A_long, A_long i, A_long) {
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

namespace {

constexpr std::uint32_t kOneBits = 0x3F800000u;  // 1.0f
// A threshold that no value in [0, 1] reaches.
constexpr std::uint32_t kNoThreshold = 0x7FFFFFFFu;

std::uint32_t BitsOf(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

float FloatOf(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void PixelToBytes(const PF_PixelFloat* s, PF_Pixel* d) {
#if defined(VELMORA_SSE2_PIXELS)
    FloatToBytePixel(s, d);
#else
    d->alpha = FloatToByte(s->alpha);
    d->red = FloatToByte(s->red);
    d->green = FloatToByte(s->green);
    d->blue = FloatToByte(s->blue);
#endif
}

// What Gamma32 and then Iterate32_to_8 make of a pixel.
PF_Pixel GammaBytesOf(const ToneInfo& tone, const PF_PixelFloat& in) {
    ToneInfo t = tone;
    PF_PixelFloat p = in, raised{};
    Gamma32(&t, 0, 0, &p, &raised);
    PF_Pixel out;
    PixelToBytes(&raised, &out);
    return out;
}

// The byte of a value in alpha, the others 0 (which the power keeps 0).
int AlphaByteOf(const ToneInfo& tone, std::uint32_t bits) {
    return GammaBytesOf(tone, PF_PixelFloat{FloatOf(bits), 0.0f, 0.0f, 0.0f}).alpha;
}

// Whether every channel of a pixel holding the value in all four ends as `byte`.
bool AllChannelsAre(const ToneInfo& tone, std::uint32_t bits, int byte) {
    const float v = FloatOf(bits);
    const PF_Pixel p = GammaBytesOf(tone, PF_PixelFloat{v, v, v, v});
    return p.alpha == byte && p.red == byte && p.green == byte && p.blue == byte;
}

// The byte a channel ends as, from the table; false when the value must be
// raised instead.
inline bool TableByte(const GammaBytesInfo& info, float v, A_u_char* byte) {
    const std::uint32_t u = BitsOf(v);
    if (u >= kOneBits) {
        *byte = info.topByte;
        return u == kOneBits;  // above 1, negative, infinite or not a number: raised
    }
    const std::uint32_t k = u >> 16;
    const std::uint32_t j = k > info.lowestBucket ? k - info.lowestBucket : 0;
    const std::int32_t d =
        static_cast<std::int32_t>(u) - static_cast<std::int32_t>(info.threshold[j]);
    if (static_cast<std::uint32_t>(d + kGammaByteGuard) <=
        static_cast<std::uint32_t>(2 * kGammaByteGuard))
        return false;
    *byte = static_cast<A_u_char>(info.below[j] + (d >= 0 ? 1 : 0));
    return true;
}

#if defined(VELMORA_SSE2_PIXELS)
// TableByte on a pixel's four channels at once, each lane its steps; false
// when any channel must be raised.
inline bool TableBytesPixel(const GammaBytesInfo& info, const PF_PixelFloat* s, PF_Pixel* d) {
    const __m128i u = _mm_castps_si128(_mm_loadu_ps(reinterpret_cast<const float*>(s)));
    const __m128i one = _mm_set1_epi32(static_cast<int>(kOneBits));
    // Signed comparisons: negative values have the sign bit.
    const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi32(u, _mm_set1_epi32(-1)),
                                          _mm_cmplt_epi32(u, _mm_add_epi32(one, _mm_set1_epi32(1))));
    const __m128i k =
        _mm_sub_epi32(_mm_srli_epi32(u, 16), _mm_set1_epi32(static_cast<int>(info.lowestBucket)));
    // Lanes below bucket 0 share it; lanes out of range read it and are raised.
    const __m128i j =
        _mm_and_si128(_mm_and_si128(k, _mm_cmpgt_epi32(k, _mm_setzero_si128())), inRange);
    alignas(16) std::uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), j);
    const __m128i at = _mm_set_epi32(
        static_cast<int>(info.threshold[index[3]]), static_cast<int>(info.threshold[index[2]]),
        static_cast<int>(info.threshold[index[1]]), static_cast<int>(info.threshold[index[0]]));
    const __m128i below = _mm_set_epi32(info.below[index[3]], info.below[index[2]],
                                        info.below[index[1]], info.below[index[0]]);
    const __m128i diff = _mm_sub_epi32(u, at);
    const __m128i isOne = _mm_cmpeq_epi32(u, one);
    const __m128i guarded = _mm_andnot_si128(
        isOne, _mm_and_si128(_mm_cmpgt_epi32(diff, _mm_set1_epi32(-kGammaByteGuard - 1)),
                             _mm_cmplt_epi32(diff, _mm_set1_epi32(kGammaByteGuard + 1))));
    if (_mm_movemask_epi8(_mm_andnot_si128(inRange, _mm_set1_epi32(-1))) | _mm_movemask_epi8(guarded))
        return false;
    // below + 1 at and above the threshold: the comparison's mask is -1.
    const __m128i table = _mm_sub_epi32(below, _mm_cmpgt_epi32(diff, _mm_set1_epi32(-1)));
    const __m128i bytes32 = _mm_or_si128(_mm_andnot_si128(isOne, table),
                                         _mm_and_si128(isOne, _mm_set1_epi32(info.topByte)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(bytes32, bytes32), _mm_setzero_si128());
    const std::int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(d, &packed, sizeof packed);
    return true;
}
#endif

}  // namespace

void FillGammaBytes(const ToneInfo& tone, GammaBytesInfo* info) {
    info->tone = tone;
    info->tableUsable = 0;
    info->lowestBucket = 0;
    // Gain reaches colour only, so with it the channels part ways.
    if (tone.gain != 1.0 || AlphaByteOf(tone, 0) != 0) return;
    // threshold[b]: the least value ending as b or more.
    std::uint32_t threshold[256];
    const int top = AlphaByteOf(tone, kOneBits);
    for (int b = 1; b <= top; ++b) {
        std::uint32_t lo = 0, hi = kOneBits;  // byte(lo) < b <= byte(hi)
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            (AlphaByteOf(tone, mid) >= b ? hi : lo) = mid;
        }
        threshold[b] = hi;
    }
    // The thresholds must be far enough apart that a bucket and the guards
    // around it meet one at most, and every channel must start each byte there.
    constexpr std::uint32_t kGuard = static_cast<std::uint32_t>(kGammaByteGuard);
    for (int b = 1; b <= top; ++b) {
        const std::uint32_t t = threshold[b];
        if (b > 1 && t - threshold[b - 1] <= (std::uint32_t{1} << 16) + 2 * kGuard + 2) return;
        if (t <= kGuard + 1) return;
        if (!AllChannelsAre(tone, t, b) || !AllChannelsAre(tone, t - 1, b - 1) ||
            !AllChannelsAre(tone, t - kGuard - 1, b - 1))
            return;
        if (t + kGuard + 1 <= kOneBits && !AllChannelsAre(tone, t + kGuard + 1, b)) return;
    }
    // 1 is the opaque alpha of most pixels, and no threshold's guard may
    // reach it: its power is 1 exactly.
    if (!AllChannelsAre(tone, kOneBits, top)) return;
    info->topByte = static_cast<A_u_char>(top);
    const std::uint32_t last = kOneBits >> 16;
    const std::uint32_t lowest = top >= 1 && (threshold[1] >> 16) > 0 ? (threshold[1] >> 16) - 1
                                                                      : last;
    if (last - lowest + 1 > static_cast<std::uint32_t>(kGammaByteBuckets)) return;
    // Each bucket keeps the threshold nearest its values.
    int nearest = 1;
    for (std::uint32_t k = lowest; k <= last; ++k) {
        const std::uint32_t first = k << 16, end = first + 0xFFFFu;
        const auto distance = [&](int b) -> std::uint32_t {
            const std::uint32_t t = threshold[b];
            return t < first ? first - t : t > end ? t - end : 0;
        };
        while (nearest < top && distance(nearest + 1) <= distance(nearest)) ++nearest;
        const std::uint32_t j = k - lowest;
        if (top == 0) {
            info->threshold[j] = kNoThreshold;
            info->below[j] = 0;
        } else {
            info->threshold[j] = threshold[nearest];
            info->below[j] = static_cast<A_u_char>(nearest - 1);
        }
    }
    info->lowestBucket = lowest;
    info->tableUsable = 1;
}

A_Err Gamma32To8(void* refcon, A_long, A_long i, A_long) {
    const GammaBytesInfo* info = static_cast<const GammaBytesInfo*>(refcon);
    const PF_PixelFloat* s = reinterpret_cast<const PF_PixelFloat*>(RowOf(info->src, i));
    PF_Pixel* d = reinterpret_cast<PF_Pixel*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    if (!info->tableUsable) {
        for (A_long x = 0; x < width; ++x) d[x] = GammaBytesOf(info->tone, s[x]);
        return A_Err_NONE;
    }
    for (A_long x = 0; x < width; ++x) {
#if defined(VELMORA_SSE2_PIXELS)
        if (!TableBytesPixel(*info, s + x, d + x)) d[x] = GammaBytesOf(info->tone, s[x]);
#else
        PF_Pixel p;
        if (!TableByte(*info, s[x].alpha, &p.alpha) || !TableByte(*info, s[x].red, &p.red) ||
            !TableByte(*info, s[x].green, &p.green) || !TableByte(*info, s[x].blue, &p.blue)) {
            p = GammaBytesOf(info->tone, s[x]);
        }
        d[x] = p;
#endif
    }
    return A_Err_NONE;
}

A_Err RGB2A_32(void* refcon, A_long, A_long i, A_long) {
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

PF_Err MultBG(void*, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    out->alpha = Clamp01(
        static_cast<float>((1.0 - static_cast<double>(in->alpha)) * static_cast<double>(out->alpha)));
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

PF_Err ViewMatte32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    return PremultiplyOpaque(out);
}

PF_Err RemoveAlpha32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    return PremultiplyOpaque(out);
}

PF_Err MaxAlpha32(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    out->alpha = 1.0f;
    return PF_Err_NONE;
}
