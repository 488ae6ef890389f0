// Frames for the page as the graphics card takes them: half floats, which
// need no encoding, only a copy, so that a change costs the render alone.
#pragma once

#include <string>

#include "driver/image_file.h"

namespace velmora_serve {

// `image` as RGBA half floats row by row from the top, in the machine's byte
// order; colour multiplied by alpha when `associated`, as an EXR holds it,
// else straight. Each sample is the float rounded to the nearest half, as
// the command writes a half EXR.
std::string HalfSamples(const velmora_driver::Image& image, bool associated);

}  // namespace velmora_serve
