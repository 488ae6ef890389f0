/*
 * Composites a rendered layer over a background plate and works out where each lies in the frame.
 * Place turns the user's layout into full-size positions, ScaledPlacement brings them to a
 * downsampled frame, and CompositeFrame pastes the layer into a transparent frame before
 * CompositeOver puts the plate under it. Inputs hold straight colour; the requested convention
 * decides what comes out, and Image::associated records it so that ToStraight can undo it. Rows
 * are handed to ForEachRow, each writing its own pixels only.
 */
#include "composite.h"

#include <algorithm>
#include <vector>

#include "image_ops.h"
#include "standin/image.h"

namespace velmora_driver {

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

// Takes straight pixels but returns premultiplied ones. Nothing is divided, so zero alpha needs no
// case of its own here.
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

Image CompositeOver(const Image& layer, const Image& background, int x, int y,
                    AlphaConvention convention) {
    const bool associated = convention == AlphaConvention::kAssociated;
    Image out = Image::Uninitialised(layer.width, layer.height);
    out.associated = associated;
    // The background's columns inside the layer's frame.
    const long left = std::clamp<long>(x, 0, layer.width);
    // Clamping both ends lets the plate hang over any edge. With x = -10, a plate 30 wide and a
    // layer 100 wide, columns 0 to 19 are covered; a plate wholly outside leaves left equal to
    // right.
    const long right = std::clamp<long>(long(x) + background.width, 0, layer.width);
    ForEachRow(layer.height, [&](int row) {
        const PF_PixelFloat* a = &layer.pixels[size_t(row) * size_t(layer.width)];
        PF_PixelFloat* o = &out.pixels[size_t(row) * size_t(layer.width)];
        const long by = long(row) - y;
        const bool has_row = by >= 0 && by < background.height;
        for (long c = 0; c < layer.width; ++c) {
            if (!has_row || c < left || c >= right) {
                // Pixels without a plate under them still have to follow the convention the whole
                // image is marked with, hence the multiplication.
                o[c] = associated ? Associate(a[c]) : a[c];
                continue;
            }
            const PF_PixelFloat& b = background.At(int(c - x), int(by));
            o[c] = associated ? OverAssociated(a[c], b) : OverStraight(a[c], b);
        }
    });
    return out;
}

namespace {

// Halves rounded towards minus infinity, so that a layer larger than the
// frame overhangs it by the same rule as one smaller.
int FloorHalf(long v) { return int(v >= 0 ? v / 2 : -((-v + 1) / 2)); }

}  // namespace

Placement Place(const CompositionLayout& layout, int layer_w, int layer_h, int plate_w, int plate_h) {
    Placement p;
    const bool plate = plate_w > 0 && plate_h > 0;
    // Width and height fall back separately, so a layout that sets only the width still takes its
    // height from the plate or the layer.
    p.width = layout.width > 0 ? layout.width : plate ? plate_w : layer_w;
    p.height = layout.height > 0 ? layout.height : plate ? plate_h : layer_h;
    p.plate_x = layout.plate_x;
    p.plate_y = layout.plate_y;
    // An explicit 0 is a position, unlike an unset one, which centres. A layer of 100 in a frame
    // of 101 lands at 0, and one of 1920 in a frame of 1919 at -1.
    p.layer_x = layout.layer_x ? *layout.layer_x : FloorHalf(long(p.width) - layer_w);
    p.layer_y = layout.layer_y ? *layout.layer_y : FloorHalf(long(p.height) - layer_h);
    return p;
}

Placement ScaledPlacement(const Placement& p, int downsample) {
    const PF_RationalScale scale{1, A_u_long(downsample)};
    Placement s;
    s.width = int(standin::ScaleLength(p.width, scale));
    s.height = int(standin::ScaleLength(p.height, scale));
    s.layer_x = int(standin::ScalePosition(p.layer_x, scale));
    s.layer_y = int(standin::ScalePosition(p.layer_y, scale));
    s.plate_x = int(standin::ScalePosition(p.plate_x, scale));
    s.plate_y = int(standin::ScalePosition(p.plate_y, scale));
    return s;
}

std::string UncoveredByPlate(const Placement& p, int plate_w, int plate_h) {
    std::vector<std::string> sides;
    // The amount is capped at the frame's own size: a plate starting at column 3000 of a frame
    // 1920 wide leaves "the left 1920 columns". The first letter of the side's name picks width or
    // height.
    auto side = [&](long amount, const char* where, const char* unit) {
        if (amount > 0)
            sides.push_back(std::string("the ") + where + " " +
                            std::to_string(std::min<long>(
                                amount, where[0] == 'l' || where[0] == 'r' ? p.width : p.height)) +
                            " " + unit);
    };
    side(p.plate_x, "left", "columns");
    side(long(p.width) - (long(p.plate_x) + plate_w), "right", "columns");
    side(p.plate_y, "top", "rows");
    side(long(p.height) - (long(p.plate_y) + plate_h), "bottom", "rows");
    std::string text;
    // Three sides read "a, b and c", two read "a and b".
    for (size_t k = 0; k < sides.size(); ++k)
        text += (k ? k + 1 == sides.size() ? " and " : ", " : "") + sides[k];
    return text;
}

Image CompositeFrame(const Image& layer, const Image& plate, const Placement& placement,
                     AlphaConvention convention) {
    // The layer where it lies in the frame, transparent around it; then the
    // plate under it all.
    Image frame(placement.width, placement.height);
    const long left = std::clamp<long>(placement.layer_x, 0, frame.width);
    const long right = std::clamp<long>(long(placement.layer_x) + layer.width, 0, frame.width);
    ForEachRow(frame.height, [&](int row) {
        const long ly = long(row) - placement.layer_y;
        // This test also keeps the copy below in range: past it, the columns left to right, less
        // layer_x, lie inside the layer's row. A layer at -5, 100 wide, in a frame 50 wide copies
        // its columns 5 to 54.
        if (ly < 0 || ly >= layer.height || left >= right) return;
        std::copy(&layer.pixels[size_t(ly) * size_t(layer.width) + size_t(left - placement.layer_x)],
                  &layer.pixels[size_t(ly) * size_t(layer.width) + size_t(right - placement.layer_x)],
                  &frame.pixels[size_t(row) * size_t(frame.width) + size_t(left)]);
    });
    return CompositeOver(frame, plate, placement.plate_x, placement.plate_y, convention);
}

Image ToStraight(Image image) {
    // An image already straight must not be divided a second time.
    if (!image.associated) return image;
    ForEachRow(image.height, [&](int row) {
        PF_PixelFloat* p = &image.pixels[size_t(row) * size_t(image.width)];
        for (int c = 0; c < image.width; ++c) {
            const float a = p[c].alpha;
            // Without alpha there is nothing to divide by, so the pixel becomes fully transparent
            // black.
            p[c] = a > 0 ? PF_PixelFloat{a, p[c].red / a, p[c].green / a, p[c].blue / a}
                         : PF_PixelFloat{0, 0, 0, 0};
        }
    });
    image.associated = false;
    return image;
}

}  // namespace velmora_driver
