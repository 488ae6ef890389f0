// Pixel work the command does itself, outside the effect.
#pragma once

#include "image_file.h"

namespace velmora_cli {

// Synthetic scene for timing: a soft-edged textured disc (foreground) and a
// bright textured background of the same size.
Image SyntheticForeground(int width, int height);
Image SyntheticBackground(int width, int height);

}  // namespace velmora_cli
