// Pixel work the command does itself, outside the effect.
#pragma once

#include <cstddef>

#include "layer_image.h"
#include "parallel_range.h"

namespace velmora_driver {

// Per-pixel loops over a frame, rows shared out among the cores.
template <typename RowFn>
void ForEachRow(int rows, const RowFn& fn) {
    ParallelRange(0, size_t(rows), 16, [&](size_t begin, size_t end) {
        for (size_t y = begin; y != end; ++y) fn(int(y));
    });
}

// True when no pixel of `image` is less than fully opaque: a layer without
// an edge for the wrap to follow.
bool Opaque(const Image& image);

// Synthetic scene for timing: a soft-edged textured disc (foreground) and a
// bright textured background of the same size.
Image SyntheticForeground(int width, int height);
Image SyntheticBackground(int width, int height);

}  // namespace velmora_driver
