// Saturation up in HSL space, or a pull toward the pixel's own luminance.
#include <cmath>

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::PositivePart;

// Returns hue as a fraction of a turn, with saturation and lightness, from the largest and
// smallest channel. For (1, 0.5, 0): l = 0.5, d = 1, s = 1, h = 0.5 / 6, about 0.083.
HSL rgb2hsl(float r, float g, float b) {
    float max = r, min = r;
    if (g > max) max = g;
    if (b > max) max = b;
    if (g < min) min = g;
    if (b < min) min = b;
    const float l = 0.5f * (max + min);
    // A grey has no hue and would divide by d = 0 below. Its zero saturation stays zero under any
    // tint in Delegate, so greys keep their colour.
    if (max == min) return {0.0f, 0.0f, l};

    const float d = max - min;
    const float s =
        l > 0.5f ? static_cast<float>(static_cast<double>(d) /
                                      ((2.0 - static_cast<double>(max)) - static_cast<double>(min)))
                 : d / (max + min);
    // Ties go to red before green.
    float h;
    if (max == r) {
        h = (g - b) / d;
        // Keeps hue from going negative: (1, 0, 0.5) gives -0.5, becomes 5.5, and leaves as about
        // 0.917.
        if (b > g) h = static_cast<float>(static_cast<double>(h) + 6.0);
    } else if (max == g) {
        h = (b - r) / d + 2.0f;
    } else {
        h = (r - g) / d + 4.0f;
    }
    return {h / 6.0f, s, l};
}

// One channel of the hue wheel: climbs from p to q over the first sixth of a turn, holds q up to a
// half, falls back to p by two thirds and stays there. With p = 0, q = 1, t = 1/12 it gives 0.5.
float hue2rgb(float p, float q, float t) {
    // One wrap each way is enough: for a hue in [0, 1], hsl2rgb passes nothing beyond -1/3 or 4/3.
    if (t < 0.0f) t = t + 1.0f;
    if (t > 1.0f) t = t - 1.0f;
    if (static_cast<double>(t) < 1.0 / 6.0) return (q - p) * 6.0f * t + p;
    if (t < 0.5f) return q;
    if (static_cast<double>(t) < 2.0 / 3.0) {
        const float span = q - p;
        return static_cast<float>((2.0 / 3.0 - static_cast<double>(t)) * static_cast<double>(span) *
                                      6.0 +
                                  static_cast<double>(p));
    }
    return p;
}

RGB hsl2rgb(float h, float s, float l) {
    if (s == 0.0f) return {l, l, l};
    const float q = l < 0.5f
                        ? static_cast<float>((static_cast<double>(s) + 1.0) * static_cast<double>(l))
                        : (l + s) - l * s;
    // p mirrors q around l, so lightness holds whatever the saturation: l = 0.5, s = 2 gives q =
    // 1.5 and p = -0.5.
    const float p = static_cast<float>(2.0 * static_cast<double>(l) - static_cast<double>(q));
    const float third_up = static_cast<float>(static_cast<double>(h) + 1.0 / 3.0);
    const float third_down = static_cast<float>(static_cast<double>(h) - 1.0 / 3.0);
    return {hue2rgb(p, q, third_up), hue2rgb(p, q, h), hue2rgb(p, q, third_down)};
}

// A positive tint multiplies saturation by 1 + tint; otherwise out's colour is mixed toward in's
// luminance by |tint|. The two are one pixel when the host iterates without a source world.
PF_Err Delegate(void* refcon, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    if (in->alpha == 0.0f) return PF_Err_NONE;
    const double tint = static_cast<const TintInfo*>(refcon)->tint;
    const PF_PixelFloat src = *in;
    RGB c;
    if (tint > 0.0) {
        const HSL hsl = rgb2hsl(src.red, src.green, src.blue);
        // No upper limit: a large setting may push channels far past 1 or below 0.
        const float s =
            static_cast<float>(tint * static_cast<double>(hsl.s) + static_cast<double>(hsl.s));
        c = hsl2rgb(hsl.h, s, hsl.l);
    } else {
        const float y = static_cast<float>(static_cast<double>(src.green) * 0.7152 +
                                           static_cast<double>(src.red) * 0.2126 +
                                           static_cast<double>(src.blue) * 0.0722);
        const float f = static_cast<float>(std::fabs(tint));
        const double k = 1.0 - static_cast<double>(f);
        // At tint -0.5, pure red has y = 0.2126 and pull = 0.1063, so it ends as (0.6063, 0.1063,
        // 0.1063). At 0 the mix changes nothing.
        const float pull = y * f;
        c.r = static_cast<float>(static_cast<double>(out->red) * k) + pull;
        c.g = static_cast<float>(static_cast<double>(out->green) * k) + pull;
        c.b = static_cast<float>(static_cast<double>(out->blue) * k) + pull;
    }
    out->alpha = src.alpha;
    // Channels that the saturation pushed below 0 stop at 0, while those above 1 are kept.
    out->red = PositivePart(c.r);
    out->green = PositivePart(c.g);
    out->blue = PositivePart(c.b);
    return PF_Err_NONE;
}
