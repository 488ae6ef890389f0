// Conversions between 8-bit and float rows, the merge of the three blurred
// mattes into alpha, and the short alpha operations of the views.
#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::RowOf;

namespace {

// The float nearest 1/255: 255 of them make exactly 1.0, and every byte
// survives the trip to float and back through the truncating conversion.
constexpr float kByteToFloat = 1.0f / 255.0f;

// Truncates rather than rounds, so values just below 1 stay below 255.
A_u_char FloatToByte(float v) { return static_cast<A_u_char>(static_cast<int>(static_cast<double>(Clamp01(v)) * 255.0)); }

}  // namespace

A_Err Iterate8_to_32(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_Pixel* s = reinterpret_cast<const PF_Pixel*>(RowOf(info->src, i));
    PF_PixelFloat* d = reinterpret_cast<PF_PixelFloat*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    for (A_long x = 0; x < width; ++x) {
        const PF_Pixel p = s[x];
        d[x].red = p.red * kByteToFloat;
        d[x].green = p.green * kByteToFloat;
        d[x].blue = p.blue * kByteToFloat;
        d[x].alpha = Clamp01(p.alpha * kByteToFloat);
    }
    return A_Err_NONE;
}

A_Err Iterate32_to_8(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_PixelFloat* s = reinterpret_cast<const PF_PixelFloat*>(RowOf(info->src, i));
    PF_Pixel* d = reinterpret_cast<PF_Pixel*>(RowOf(info->dst, i));
    const A_long width = info->dst->width;
    for (A_long x = 0; x < width; ++x) {
        const PF_PixelFloat p = s[x];
        d[x].red = FloatToByte(p.red);
        d[x].green = FloatToByte(p.green);
        d[x].blue = FloatToByte(p.blue);
        d[x].alpha = FloatToByte(p.alpha);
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
