// Pixel work the command does itself, outside the effect.
#pragma once

#include "image.h"

namespace velmora_cli {

// 1/factor of the size (rounded up), each pixel the alpha-weighted mean of
// its factor x factor block, as a host renders a downsampled layer.
Image Downsample(const Image& image, int factor);

// Synthetic scene for timing: a soft-edged textured disc (foreground) and a
// bright textured background of the same size.
Image SyntheticForeground(int width, int height);
Image SyntheticBackground(int width, int height);

}  // namespace velmora_cli
