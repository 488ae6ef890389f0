// The composition as a compositing host shows it: the effect's layer over the
// background layer, with the standard Over in the alpha convention of the
// file it goes to.
#pragma once

#include <string>

#include "image_file.h"

namespace velmora_cli {

enum class AlphaConvention {
    kStraight,    // colour and alpha apart (PNG)
    kAssociated,  // colour multiplied by alpha (EXR, TIFF)
};

// The convention of the file format `target`'s name picks.
AlphaConvention AlphaConventionFor(const std::string& target);

// `layer` over `background`, whose top-left pixel sits at (x, y) of the
// layer's frame; the result has the layer's size, and the background shows
// only where it lies. Both inputs hold straight colour. With kStraight the
// result is straight; with kAssociated the Over is taken on associated
// colour and the result keeps it (Image::associated), as such a file stores it.
Image CompositeOver(const Image& layer, const Image& background, int x, int y,
                    AlphaConvention convention);

// The same pixels in straight colour (a composition taken in associated
// colour, for a panel among straight ones).
Image ToStraight(Image image);

}  // namespace velmora_cli
