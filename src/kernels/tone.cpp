// Power and gain on float pixels, and the luminance bias of the background.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_SSE2_TONE 1
#endif

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::PositivePart;

namespace {

// Luminance of the colour times alpha, then the bias exponent and gain. A
// power that is not positive (negative base, NaN) gives 0, so the bias never
// turns into not-a-number.
float ShapedLuminance(const ToneInfo& tone, const PF_PixelFloat& in) {
    float l = static_cast<float>(
        ((static_cast<double>(in.green) * 0.7152 + static_cast<double>(in.red) * 0.2126) +
         static_cast<double>(in.blue) * 0.0722) *
        static_cast<double>(in.alpha));
    if (tone.applyGamma) {
        const double p = std::pow(static_cast<double>(l), tone.gamma);
        l = p > 0.0 ? static_cast<float>(p) : 0.0f;
    }
    if (tone.gain != 1.0) l = static_cast<float>(static_cast<double>(l) * tone.gain);
    return l;
}

}  // namespace

namespace {

// Gamma32's steps after the power: the gain on colour, then the value rules.
void FinishGamma(const ToneInfo& tone, float r, float gr, float b, float a, PF_PixelFloat* out) {
    if (tone.gain != 1.0) {
        r = static_cast<float>(static_cast<double>(r) * tone.gain);
        gr = static_cast<float>(static_cast<double>(gr) * tone.gain);
        b = static_cast<float>(static_cast<double>(b) * tone.gain);
    }
    out->red = PositivePart(r);
    out->green = PositivePart(gr);
    out->blue = PositivePart(b);
    out->alpha = Clamp01(a);
}

// The float an 8-bit channel becomes (Iterate8_to_32's rule).
float ByteValue(int b) { return static_cast<float>(b) * (1.0f / 255.0f); }

// Channel v raised to g, from the table when v is the value of a byte to
// the bit: b = trunc(v * 255 + 0.5) is the only byte it can be.
float TablePower(const GammaTableInfo& table, float v, float g) {
    if (v >= 0.0f && v <= 1.0f) {
        const int b = static_cast<int>(v * 255.0f + 0.5f);
        const float byte = ByteValue(b);
        if (std::memcmp(&byte, &v, sizeof v) == 0) return table.power[b];
    }
    return std::pow(v, g);
}

}  // namespace

PF_Err Gamma32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float g = static_cast<float>(tone->gamma);
    float r = in->red, gr = in->green, b = in->blue, a = in->alpha;
    if (tone->applyGamma) {
        r = std::pow(r, g);
        gr = std::pow(gr, g);
        b = std::pow(b, g);
        a = std::pow(a, g);
    }
    FinishGamma(*tone, r, gr, b, a, out);
    return PF_Err_NONE;
}

void FillGammaTable(const ToneInfo& tone, GammaTableInfo* table) {
    table->tone = tone;
    const float g = static_cast<float>(tone.gamma);
    for (int b = 0; b < 256; ++b) {
        table->power[b] = std::pow(ByteValue(b), g);
        // FinishGamma takes each channel on its own.
        PF_PixelFloat finished{};
        const float p = table->power[b];
        FinishGamma(tone, p, p, p, p, &finished);
        table->colour[b] = finished.red;
        table->alpha[b] = finished.alpha;
    }
}

namespace {

inline void TablePixel(const GammaTableInfo* table, const PF_PixelFloat* in, PF_PixelFloat* out) {
    const ToneInfo& tone = table->tone;
    if (!tone.applyGamma) {
        FinishGamma(tone, in->red, in->green, in->blue, in->alpha, out);
        return;
    }
#if defined(VELMORA_SSE2_TONE)
    // TablePower's test on the four channels at once (alpha, red, green,
    // blue in the lanes), each lane the scalar steps.
    const __m128 v = _mm_loadu_ps(&in->alpha);
    const __m128 inRange =
        _mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_cmple_ps(v, _mm_set1_ps(1.0f)));
    const __m128i b =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128 value = _mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(1.0f / 255.0f));
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(value), _mm_castps_si128(v));
    if (_mm_movemask_ps(_mm_and_ps(inRange, _mm_castsi128_ps(same))) == 0xF) {
        alignas(16) std::int32_t byte[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(byte), b);
        out->alpha = table->alpha[byte[0]];
        out->red = table->colour[byte[1]];
        out->green = table->colour[byte[2]];
        out->blue = table->colour[byte[3]];
        return;
    }
#endif
    const float g = static_cast<float>(tone.gamma);
    FinishGamma(tone, TablePower(*table, in->red, g), TablePower(*table, in->green, g),
                TablePower(*table, in->blue, g), TablePower(*table, in->alpha, g), out);
}

}  // namespace

PF_Err Gamma32Table(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    TablePixel(static_cast<const GammaTableInfo*>(refcon), in, out);
    return PF_Err_NONE;
}

A_Err Gamma32TableRows(void* refcon, A_long, A_long i, A_long) {
    const GammaTableRowsInfo* info = static_cast<const GammaTableRowsInfo*>(refcon);
    const PF_PixelFloat* in =
        reinterpret_cast<const PF_PixelFloat*>(velmora_kernels::RowOf(info->src, i));
    PF_PixelFloat* out = reinterpret_cast<PF_PixelFloat*>(velmora_kernels::RowOf(info->dst, i));
    for (A_long x = 0; x < info->width; ++x) TablePixel(&info->table, in + x, out + x);
    return A_Err_NONE;
}

PF_Err Bias32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    if (in->alpha == 0.0f) return PF_Err_NONE;
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float l = ShapedLuminance(*tone, *in);
    const float a = static_cast<float>(tone->amount);
    const float o = out->alpha;
    const float mixed = (l * o) * a;
    out->alpha = static_cast<float>((1.0 - static_cast<double>(a)) * static_cast<double>(o) +
                                    static_cast<double>(mixed));
    return PF_Err_NONE;
}

// Unlike Bias32, this mixes the luminance into the colours and does not skip transparent input.
// With no gamma, such a pixel has l = 0, so an amount of 0.25 takes an output red of 0.8 down to
// 0.6.
PF_Err Bias32Matte(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float l = ShapedLuminance(*tone, *in);
    const float m = static_cast<float>(static_cast<double>(l) * tone->amount);
    const double keep = 1.0 - tone->amount;
    out->red = static_cast<float>(static_cast<double>(out->red) * keep) + m;
    out->green = static_cast<float>(static_cast<double>(out->green) * keep) + m;
    out->blue = static_cast<float>(static_cast<double>(out->blue) * keep) + m;
    out->alpha = 1.0f;
    return PF_Err_NONE;
}
