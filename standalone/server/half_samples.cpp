#include "half_samples.h"

#include <cstring>

#include <Imath/half.h>

#include "driver/parallel_range.h"

namespace velmora_serve {

std::string HalfSamples(const velmora_cli::Image& image, bool associated) {
    const size_t count = image.pixels.size();
    std::string bytes(count * 4 * sizeof(Imath::half), '\0');
    char* out = bytes.data();
    const PF_PixelFloat* px = image.pixels.data();
    // What colour is multiplied by to reach the wanted convention from the
    // one the image holds.
    const bool multiply = associated && !image.associated;
    const bool divide = !associated && image.associated;
    velmora_cli::ParallelRange(0, count, 4096, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const PF_PixelFloat& p = px[i];
            float k = 1.0f;
            if (multiply) k = p.alpha;
            if (divide) k = p.alpha > 0 ? 1.0f / p.alpha : 0.0f;
            const Imath::half h[4] = {Imath::half(p.red * k), Imath::half(p.green * k),
                                      Imath::half(p.blue * k), Imath::half(p.alpha)};
            std::memcpy(out + i * sizeof h, h, sizeof h);
        }
    });
    return bytes;
}

}  // namespace velmora_serve
