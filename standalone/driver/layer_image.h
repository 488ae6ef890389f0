// The pixels every front end hands the effect and gets back: the stand-in
// host's own layer image, straight colour in the host's float pixel order,
// so that a file or a host's buffer becomes a layer without a copy.
#pragma once

#include "standin/image.h"  // standin::Image

namespace velmora_driver {

using Image = standin::Image;

// How a frame's colour holds its alpha, as the file or host it goes to
// keeps it.
enum class AlphaConvention {
    kStraight,    // colour and alpha apart (PNG)
    kAssociated,  // colour multiplied by alpha (EXR, TIFF)
};

}  // namespace velmora_driver
