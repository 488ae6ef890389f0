// Power and gain on float pixels, and the luminance bias of the background.
#include <cmath>
#include <cstring>

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::PositivePart;

namespace {

// Luminance of the colour times alpha, then the bias exponent and gain. A
// power that is not positive (negative base, NaN) gives 0, so the bias never
// turns into not-a-number.
float ShapedLuminance(const ToneInfo& tone, const PF_PixelFloat& in) {
    float l = static_cast<float>(((static_cast<double>(in.green) * 0.7152 + static_cast<double>(in.red) * 0.2126) +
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

// Gamma32's steps, with the single-precision power taken by `power`.
template <class Power>
void GammaPixel(const ToneInfo& tone, const PF_PixelFloat& in, PF_PixelFloat* out, const Power& power) {
    float r = in.red, gr = in.green, b = in.blue, a = in.alpha;
    if (tone.applyGamma) {
        r = power(r);
        gr = power(gr);
        b = power(b);
        a = power(a);
    }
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

}  // namespace

PF_Err Gamma32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float g = static_cast<float>(tone->gamma);
    GammaPixel(*tone, *in, out, [g](float v) { return std::pow(v, g); });
    return PF_Err_NONE;
}

void FillGammaTable(const ToneInfo& tone, GammaTableInfo* table) {
    table->tone = tone;
    const float g = static_cast<float>(tone.gamma);
    for (int b = 0; b < 256; ++b) table->power[b] = std::pow(ByteValue(b), g);
}

PF_Err Gamma32Table(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    const GammaTableInfo* table = static_cast<const GammaTableInfo*>(refcon);
    const float g = static_cast<float>(table->tone.gamma);
    GammaPixel(table->tone, *in, out, [table, g](float v) {
        if (v >= 0.0f && v <= 1.0f) {
            // The only byte whose value v can be; the table holds its power
            // when v is that value to the bit.
            const int b = static_cast<int>(v * 255.0f + 0.5f);
            const float byte = ByteValue(b);
            if (std::memcmp(&byte, &v, sizeof v) == 0) return table->power[b];
        }
        return std::pow(v, g);
    });
    return PF_Err_NONE;
}

PF_Err Bias32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    if (in->alpha == 0.0f) return PF_Err_NONE;
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float l = ShapedLuminance(*tone, *in);
    const float a = static_cast<float>(tone->amount);
    const float o = out->alpha;
    const float mixed = (l * o) * a;
    out->alpha = static_cast<float>((1.0 - static_cast<double>(a)) * static_cast<double>(o) + static_cast<double>(mixed));
    return PF_Err_NONE;
}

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
