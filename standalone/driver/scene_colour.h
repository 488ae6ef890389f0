// The scene's colour as a colour-managed host handles it: every file is read
// in its own colour space into one working space, the effect sees
// working-space pixels, and every output is encoded for its format.
#pragma once

#include <string>
#include <vector>

#include <OpenImageIO/paramlist.h>

#include "image_file.h"

namespace velmora_driver {

// The colour options as the user gives them; empty names: the default.
struct ColourSettings {
    std::string working_space;     // --working-space; empty: the foreground's
    std::string foreground_space;  // --foreground-colorspace; empty: the file's own
    std::string background_space;  // --background-colorspace; empty: the file's own
    std::string output_space;      // --output-colorspace; empty: the format's
    bool raw = false;              // --raw: no conversion at all
};

// The options that give `colour` back, as the command line takes them.
std::vector<std::string> ColourArguments(const ColourSettings& colour);

// Usage errors for names the configuration does not know, before anything
// is read.
void CheckColourNames(const ColourSettings& colour);

// A file's colour space and where it came from ("its oiio:ColorSpace",
// "8-bit integer samples", "--background-colorspace").
struct FileColour {
    std::string space;
    std::string reason;
};

// The colour space of a file as its metadata says (oiio:ColorSpace, an
// EXR's chromaticities, a PNG's sRGB or gAMA chunk as the library reports
// them), else as its samples say (integers sRGB, floats linear); `given`,
// when not empty, overrides both (`option` names it).
FileColour ColourOfFile(const ImageInfo& info, const std::string& given, const std::string& option);

// What ColourOfFile needs of a file, from its header alone (a sequence's
// frame the set-up does not read). Throws DriverError naming `path`.
ImageInfo ColourInfoOf(const std::string& path);

// The scene's colour, settled once before the first frame.
struct SceneColour {
    bool raw = false;
    std::string working;         // empty with raw
    std::string working_reason;  // "the foreground's", "--working-space"
    FileColour foreground;
    FileColour background;  // space empty: no background
    // The layers read from their files, in the working space (nothing is
    // done to a layer already in it, or with raw).
    void ForegroundToWorking(Image& image) const;
    void BackgroundToWorking(Image& image) const;
    // The gamma the host reports (Scene Gamma): the working space's.
    double Gamma() const;
    // The lines -v shows: the working space and each layer's conversion.
    std::vector<std::string> Describe(const std::string& foreground_name,
                                      const std::string& background_name) const;
};

// `background` null: no background layer. Throws a usage error for unknown
// names.
SceneColour ResolveSceneColour(const ColourSettings& settings, const ImageInfo& foreground,
                               const ImageInfo* background);

// What an output file gets: its colour space and why.
struct OutputColour {
    std::string space;  // empty with raw
    std::string reason;
};

// The output's space: the --output-colorspace given, else sRGB for a
// display image (`display`: a contact sheet, the viewer's frames) and for
// files of integer samples, else, for float samples, the working space
// when it is linear or the scene-linear one when it is not.
OutputColour OutputColourFor(const SceneColour& scene, const ColourSettings& settings,
                             bool integer_samples, bool display);

// Converts a finished frame from the working space to the output's.
void WorkingToOutput(Image& image, const SceneColour& scene, const OutputColour& output);

// The foreground's metadata for a file written in `output`'s space: as it is
// when that is the foreground file's own, else with its colour space said
// anew and without what described the old one (chromaticities, gamma, an
// ICC profile).
OIIO::ParamValueList OutputMetadata(const ImageInfo& foreground, const SceneColour& scene,
                                    const OutputColour& output);

// "the output frame.png: sRGB (8-bit integer samples), converted from linear".
std::string DescribeOutput(const std::string& name, const SceneColour& scene,
                           const OutputColour& output);

}  // namespace velmora_driver
