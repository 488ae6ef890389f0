#include "composite.h"

#include <algorithm>

#include "image_ops.h"

namespace velmora_cli {

namespace {

PF_PixelFloat OverStraight(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    const float under = b.alpha * (1.0f - a.alpha);
    const float alpha = a.alpha + under;
    // Nothing covers the pixel: the layer's own colour stays, as where no
    // background lies.
    if (alpha <= 0.0f) return a;
    return PF_PixelFloat{alpha, (a.red * a.alpha + b.red * under) / alpha,
                         (a.green * a.alpha + b.green * under) / alpha,
                         (a.blue * a.alpha + b.blue * under) / alpha};
}

PF_PixelFloat OverAssociated(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    // Associated colour: A + B (1 - alpha A), alpha alike.
    const float keep = 1.0f - a.alpha;
    return PF_PixelFloat{a.alpha + b.alpha * keep, a.red * a.alpha + b.red * b.alpha * keep,
                         a.green * a.alpha + b.green * b.alpha * keep,
                         a.blue * a.alpha + b.blue * b.alpha * keep};
}

PF_PixelFloat Associate(const PF_PixelFloat& p) {
    return PF_PixelFloat{p.alpha, p.red * p.alpha, p.green * p.alpha, p.blue * p.alpha};
}

}  // namespace

AlphaConvention AlphaConventionFor(const std::string& target) {
    return FormatStoresAssociatedAlpha(target) ? AlphaConvention::kAssociated
                                               : AlphaConvention::kStraight;
}

Image CompositeOver(const Image& layer, const Image& background, int x, int y,
                    AlphaConvention convention) {
    const bool associated = convention == AlphaConvention::kAssociated;
    Image out = Image::Uninitialised(layer.width, layer.height);
    out.associated = associated;
    // The background's columns inside the layer's frame.
    const long left = std::clamp<long>(x, 0, layer.width);
    const long right = std::clamp<long>(long(x) + background.width, 0, layer.width);
    ForEachRow(layer.height, [&](int row) {
        const PF_PixelFloat* a = &layer.pixels[size_t(row) * size_t(layer.width)];
        PF_PixelFloat* o = &out.pixels[size_t(row) * size_t(layer.width)];
        const long by = long(row) - y;
        const bool has_row = by >= 0 && by < background.height;
        for (long c = 0; c < layer.width; ++c) {
            if (!has_row || c < left || c >= right) {
                o[c] = associated ? Associate(a[c]) : a[c];
                continue;
            }
            const PF_PixelFloat& b = background.At(int(c - x), int(by));
            o[c] = associated ? OverAssociated(a[c], b) : OverStraight(a[c], b);
        }
    });
    return out;
}

Image ToStraight(Image image) {
    if (!image.associated) return image;
    ForEachRow(image.height, [&](int row) {
        PF_PixelFloat* p = &image.pixels[size_t(row) * size_t(image.width)];
        for (int c = 0; c < image.width; ++c) {
            const float a = p[c].alpha;
            p[c] = a > 0 ? PF_PixelFloat{a, p[c].red / a, p[c].green / a, p[c].blue / a}
                         : PF_PixelFloat{0, 0, 0, 0};
        }
    });
    image.associated = false;
    return image;
}

}  // namespace velmora_cli
