/*
 * Builds a textured foreground and background from pixel coordinates alone, so a given size yields
 * the same pixels on each call, and tests frames for full opacity.
 */
#include "image_ops.h"

#include <algorithm>
#include <cmath>

namespace velmora_driver {

namespace {

// Cheap deterministic texture in [0, 1].
float Texture(int x, int y, float scale) {
    const float u = x * scale, v = y * scale;
    return 0.5f + 0.25f * std::sin(u * 1.7f + std::cos(v * 0.9f)) +
           0.25f * std::sin(v * 2.3f + std::sin(u * 0.6f));
}

}  // namespace

bool Opaque(const Image& image) {
    // The negated comparison makes a NaN alpha count as not opaque; an image without pixels counts
    // as opaque.
    for (const PF_PixelFloat& p : image.pixels)
        if (!(p.alpha >= 1.0f)) return false;
    return true;
}

Image SyntheticForeground(int width, int height) {
    Image img(width, height);
    const float cx = width * 0.5f, cy = height * 0.5f;
    const float radius = 0.35f * std::min(width, height);
    const float soft = std::max(2.0f, 0.08f * std::min(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x - cx, y - cy);
            // The edge ramp is centred on the radius: at 100 by 100, radius is 35 and soft is 8,
            // so alpha is 1 at d = 31, 0.5 at 35 and 0 at 39.
            const float a = std::clamp((radius - d) / soft + 0.5f, 0.0f, 1.0f);
            const float t = Texture(x, y, 0.05f);
            img.At(x, y) = PF_PixelFloat{a, 0.2f + 0.3f * t, 0.15f + 0.2f * t, 0.1f + 0.1f * t};
        }
    return img;
}

Image SyntheticBackground(int width, int height) {
    Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float t = Texture(x, y, 0.013f);
            // Falls from 1 in the top row to 0.5 in the bottom one; the max avoids dividing by
            // zero for a single row.
            const float sky = 1.0f - 0.5f * float(y) / float(std::max(1, height - 1));
            img.At(x, y) = PF_PixelFloat{1.0f, 0.7f * sky + 0.3f * t, 0.8f * sky + 0.2f * t,
                                         0.95f * sky + 0.05f * t};
        }
    return img;
}

}  // namespace velmora_driver
