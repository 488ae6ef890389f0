// The composition as a compositing host shows it: the effect's layer over the
// background layer, with the standard Over in the alpha convention of the
// file it goes to.
#pragma once

#include <optional>
#include <string>

#include "layer_image.h"

namespace velmora_driver {

// `layer` over `background`, whose top-left pixel sits at (x, y) of the
// layer's frame; the result has the layer's size, and the background shows
// only where it lies. Both inputs hold straight colour. With kStraight the
// result is straight; with kAssociated the Over is taken on associated
// colour and the result keeps it (Image::associated), as such a file stores it.
Image CompositeOver(const Image& layer, const Image& background, int x, int y,
                    AlphaConvention convention);

// How the layers are laid out in the composition, as the user sets it.
struct CompositionLayout {
    // The composition's frame; 0: the plate's (the background layer's
    // display window), as a compositor's comp takes its format from the
    // plate, or the layer's when there is no plate.
    int width = 0, height = 0;
    // The plate's top-left corner in the frame.
    int plate_x = 0, plate_y = 0;
    // The layer's top-left corner; none: centred, as a host places a new layer.
    std::optional<int> layer_x, layer_y;
};

// Where each layer lies in the frame, in its pixels.
struct Placement {
    int width = 0, height = 0;  // the frame
    int layer_x = 0, layer_y = 0;
    int plate_x = 0, plate_y = 0;
};

// The placement of a layer of `layer_w` x `layer_h` over a plate of `plate_w`
// x `plate_h` (0 x 0: none). Centring rounds towards the top-left.
Placement Place(const CompositionLayout& layout, int layer_w, int layer_h, int plate_w, int plate_h);

// The placement at a host's downsampling by `downsample` (1: as it is),
// lengths and positions scaled as the host scales a layer's.
Placement ScaledPlacement(const Placement& placement, int downsample);

// What of the frame a plate of `plate_w` x `plate_h` leaves uncovered, in
// words ("the right 40 columns"); empty when it covers the frame.
std::string UncoveredByPlate(const Placement& placement, int plate_w, int plate_h);

// `layer` over `plate` in the frame, each where `placement` puts it, as
// CompositeOver takes them; the result has the frame's size.
Image CompositeFrame(const Image& layer, const Image& plate, const Placement& placement,
                     AlphaConvention convention);

// The same pixels in straight colour (a composition taken in associated
// colour, for a panel among straight ones).
Image ToStraight(Image image);

}  // namespace velmora_driver
