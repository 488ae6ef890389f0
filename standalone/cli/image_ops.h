// Pixel work the command does itself, outside the effect.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image_file.h"

namespace velmora_cli {

// Per-pixel loops over a frame, rows shared out among the cores.
template <typename RowFn>
void ForEachRow(int rows, const RowFn& fn) {
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 16), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y != r.end(); ++y) fn(y);
    });
}

// Synthetic scene for timing: a soft-edged textured disc (foreground) and a
// bright textured background of the same size.
Image SyntheticForeground(int width, int height);
Image SyntheticBackground(int width, int height);

}  // namespace velmora_cli
