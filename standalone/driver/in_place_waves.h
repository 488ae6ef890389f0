// Converting a frame in place between pixel sizes, on every core. A file's
// packed samples share the frame's memory with its float pixels (at its end
// when reading, at its start when writing), so no second frame is needed; a
// pixel may be converted once every pixel whose source its result overwrites
// is done. The pixels go in ascending waves, each as large as that allows and
// shared out among the cores; what is left when waves become small goes in
// order on one thread, which is always safe.
#pragma once

#include <algorithm>
#include <cstddef>

#include "parallel_range.h"

namespace velmora_driver {

// Packed pixels of `packed` bytes each, `count` of them, sit at the end of the
// memory of `count` pixels of `wide` bytes (packed <= wide). The first pixel
// whose result reaches into sources not yet read, once [0, a) is done.
inline size_t ExpandingWaveEnd(size_t a, size_t count, size_t packed, size_t wide) {
    return (packed * a + (wide - packed) * count) / wide;
}

// Packed pixels written from the start of the memory of wide ones.
inline size_t PackingWaveEnd(size_t a, size_t packed, size_t wide) { return a * wide / packed; }

// body(begin, end) converts pixels [begin, end) in ascending order; wave_end(a)
// is one of the two above.
template <typename WaveEnd, typename Body>
void InPlaceWaves(size_t count, const WaveEnd& wave_end, const Body& body) {
    constexpr size_t kInOrder = 4096;  // below this a wave is not worth sharing out
    size_t a = 0;
    while (a < count) {
        size_t b = std::min(count, wave_end(a));
        if (b < a + kInOrder) {
            b = std::min(count, a + kInOrder);
            body(a, b);
        } else {
            ParallelRange(a, b, 2048, body);
        }
        a = b;
    }
}

}  // namespace velmora_driver
