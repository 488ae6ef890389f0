// Colour spaces as a compositing host names and converts them: through
// OpenImageIO's colour configuration, which is the OpenColorIO configuration
// $OCIO names when it is set, else the library's built-in linear, sRGB and
// Rec709.
#pragma once

#include <string>
#include <vector>

#include "image_file.h"

namespace velmora_driver {

// "built-in" or the path of the configuration $OCIO names. The first use
// reads the configuration; one $OCIO names that cannot be read is a
// DriverError naming it.
std::string ColourConfigName();

// The colour spaces a user can name, in the configuration's order (the
// built-in configuration's synonyms of linear left out).
std::vector<std::string> ColourSpaceNames();

// The configuration's own name for `name`: itself, a case-insensitive
// match, an alias or a role ("scene_linear"); also the library's gamma
// curves ("Gamma1.8", "GammaCorrected2.2") that files' metadata names.
// Empty when the configuration knows none.
std::string KnownColourSpace(const std::string& name);

// The same for a name the user gave with `option`; a usage error listing
// the known names, and the nearest, when it names none.
std::string ColourSpaceNamed(const std::string& name, const std::string& option);

// The configuration's scene-linear space (its scene_linear role, else
// "linear").
std::string SceneLinearSpace();
// The configuration's sRGB-encoded space ("sRGB", or its alias).
std::string SrgbSpace();

// True when the space holds light in proportion to its samples: a grey
// twice as bright converts to a grey twice as bright in the scene-linear
// space.
bool IsLinearSpace(const std::string& space);

// The gamma a host reports to an effect for a working space: 1.0 for a
// linear one, N for the library's "GammaN" curves, else 2.2 (sRGB, Rec.709
// and other display and video encodings).
double WorkingSpaceGamma(const std::string& space);

// True when the two names are one space of the configuration: converting
// between them would change nothing.
bool SameColourSpace(const std::string& a, const std::string& b);

// How a viewer shows working-space values on an sRGB display: a 3x3 matrix
// (row by row) into linear Rec.709, then the sRGB curve when `encode`. A
// linear working space converts exactly so; an sRGB one is shown as it is;
// another display encoding (Rec.709, a gamma curve) is shown as its samples,
// which is near but not `exact`.
struct DisplayTransform {
    std::vector<float> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool encode = false;
    bool exact = true;
};
DisplayTransform DisplayTransformOf(const std::string& working);

// Converts `image`'s colour from one space to the other, every row on the
// cores. Colour is converted unpremultiplied: an image that holds
// associated colour (Image::associated) is divided by its alpha first and
// multiplied again after; alpha is never changed. The image no longer
// holds an 8-bit file's exact samples. The same space leaves the image as
// it is. Throws DriverError when the configuration cannot convert them.
void ConvertColour(Image& image, const std::string& from, const std::string& to);

// The same for a layer the effect is to read: its colour made usable again
// (usable_samples.h), since a conversion can take a usable sample past what
// the effect computes with (the sRGB curve takes 2^24 to about 2^57) or,
// through a configuration's curve, to NaN.
void ConvertLayerColour(Image& layer, const std::string& from, const std::string& to);

}  // namespace velmora_driver
