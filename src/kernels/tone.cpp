// Power and gain on float pixels, and the luminance bias of the background.
#include <cmath>

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::PositivePart;

namespace {

// Luminance of the colour times alpha, then the bias exponent and gain. A
// power that is not positive (negative base, NaN) gives 0, so the bias never
// turns into not-a-number.
float ShapedLuminance(const ToneInfo& tone, const PF_PixelFloat& in) {
    // Alpha is multiplied in before the power, so opaque white gives 1, but white at alpha 0.5
    // with an exponent of 2 gives 0.25, not 0.5.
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

// The power comes first and the gain second, so the gain itself is not raised to the power. All
// four channels are read into locals before anything is written, which lets the closing pass in
// SmartRender use one world as both input and output.
PF_Err Gamma32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float g = static_cast<float>(tone->gamma);
    float r = in->red, gr = in->green, b = in->blue, a = in->alpha;
    if (tone->applyGamma) {
        r = std::pow(r, g);
        gr = std::pow(gr, g);
        b = std::pow(b, g);
        // Alpha takes the power along with the colours but is left out of the gain below.
        a = std::pow(a, g);
    }
    if (tone->gain != 1.0) {
        r = static_cast<float>(static_cast<double>(r) * tone->gain);
        gr = static_cast<float>(static_cast<double>(gr) * tone->gain);
        b = static_cast<float>(static_cast<double>(b) * tone->gain);
    }
    out->red = PositivePart(r);
    out->green = PositivePart(gr);
    out->blue = PositivePart(b);
    // Not-a-number ends differently here than in the colours: a negative base with a fractional
    // exponent becomes 0 in a colour and 1 in alpha.
    out->alpha = Clamp01(a);
    return PF_Err_NONE;
}

PF_Err Bias32(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    // Where the input is fully transparent, the output keeps its alpha instead of being scaled
    // down by a luminance of 0.
    if (in->alpha == 0.0f) return PF_Err_NONE;
    const ToneInfo* tone = static_cast<const ToneInfo*>(refcon);
    const float l = ShapedLuminance(*tone, *in);
    const float a = static_cast<float>(tone->amount);
    const float o = out->alpha;
    const float mixed = (l * o) * a;
    out->alpha = static_cast<float>((1.0 - static_cast<double>(a)) * static_cast<double>(o) + static_cast<double>(mixed));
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
