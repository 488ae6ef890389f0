/*
 * Decides which colour space each image file's samples are in, converts layers to one working
 * space and finished frames to the output's space, and words each choice for the user.
 * ResolveSceneColour comes first: it runs ColourOfFile on each layer and fills a SceneColour,
 * which the conversion, description and output functions then read. For a file, an option given by
 * the user wins over metadata, and metadata over the kind of samples. With raw set the space names
 * stay empty, so each function that converts or describes tests raw before using them.
 */
#include "scene_colour.h"

#include <cmath>
#include <memory>

#include <OpenImageIO/imageio.h>

#include "driver_error.h"
#include "colour_spaces.h"
#include "console.h"
#include "readable_file.h"

namespace velmora_driver {

namespace {

// Primaries and white point as an EXR's chromaticities attribute holds them
// (red, green, blue, white; x and y each), and the linear space of those
// primaries by the names configurations give it (the built-in one's, this
// project's example's, the ACES configurations').
struct Primaries {
    const char* name;  // for messages
    float xy[8];
    // Tried in this order; the first name the configuration knows is used.
    std::vector<const char*> spaces;
};
// The table serves both directions: ColourOfFile recognises a file's primaries by it and
// OutputMetadata writes them from it. Entries must differ by clearly more than PrimariesOf's
// tolerance in some coordinate, or the earlier one would hide the later.
const Primaries kPrimaries[] = {
    {"Rec.709",
     {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f},
     {"linear", "lin_rec709", "Linear Rec.709 (sRGB)", "Utility - Linear - sRGB"}},
    {"ACES AP1",
     {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f},
     {"ACEScg", "lin_ap1", "ACES - ACEScg"}},
    {"ACES AP0",
     {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.0770f, 0.32168f, 0.33767f},
     {"ACES2065-1", "lin_ap0", "ACES - ACES2065-1"}},
};

// The configuration's space of `primaries`; empty when it has none.
std::string SpaceOf(const Primaries& primaries) {
    for (const char* name : primaries.spaces) {
        const std::string space = KnownColourSpace(name);
        if (!space.empty()) return space;
    }
    return "";
}

// Needs eight floats at `xy`. Each coordinate must lie within 0.002 of the table's: a white x of
// 0.3140 still matches Rec.709's 0.3127 (0.0013 off), while 0.32168 does not (0.009 off). So
// Rec.709 colours with the ACES white match no entry, and the result is null.
const Primaries* PrimariesOf(const float* xy) {
    for (const Primaries& p : kPrimaries) {
        bool same = true;
        for (int i = 0; i < 8; ++i) same = same && std::fabs(p.xy[i] - xy[i]) < 2e-3f;
        if (same) return &p;
    }
    return nullptr;
}

std::string SamplesReason(const ImageInfo& info) {
    // Floating samples other than half all read as "float" here, whatever their width.
    if (info.is_float)
        return std::string(info.sample_type == SampleType::kHalf ? "half" : "float") + " samples";
    return std::to_string(info.bits_per_sample) + "-bit integer samples";
}

// By its samples, as Nuke reads a file that says nothing: integers sRGB,
// floats linear.
FileColour ColourBySamples(const ImageInfo& info, const std::string& why_not_metadata) {
    // `why_not_metadata` is empty or starts with a comma, so it can be joined straight on to the
    // samples' reason.
    FileColour colour;
    colour.space = info.is_float ? SceneLinearSpace() : SrgbSpace();
    colour.reason = SamplesReason(info) + why_not_metadata;
    return colour;
}

// ColourInfoOf keeps just these attributes and OutputMetadata strips them, so a name added here
// changes both. The prefix test catches the separate entries the library makes from a profile's
// fields.
bool IsColourDescription(const std::string& name) {
    return name == "oiio:ColorSpace" || name == "oiio:Gamma" || name == "chromaticities" ||
           name == "Exif:ColorSpace" || name == "ICCProfile" || name.rfind("ICCProfile:", 0) == 0;
}

// The options that name a colour space, with what each holds.
std::vector<std::pair<const char*, const std::string*>> NamedSpaces(const ColourSettings& colour) {
    // The pointers lead into `colour`, which must outlive the list.
    return {{"--working-space", &colour.working_space},
            {"--foreground-colorspace", &colour.foreground_space},
            {"--background-colorspace", &colour.background_space},
            {"--output-colorspace", &colour.output_space}};
}

}  // namespace

std::vector<std::string> ColourArguments(const ColourSettings& colour) {
    std::vector<std::string> args;
    // Raw overrides the named spaces, so names set beside it are not given back.
    if (colour.raw) return {"--raw"};
    for (const auto& [option, value] : NamedSpaces(colour))
        if (!value->empty()) {
            args.push_back(option);
            args.push_back(*value);
        }
    return args;
}

void CheckColourNames(const ColourSettings& colour) {
    if (colour.raw) return;
    // Called for the error it throws on an unknown name; the space returned is not needed yet.
    for (const auto& [option, value] : NamedSpaces(colour))
        if (!value->empty()) ColourSpaceNamed(*value, option);
}

FileColour ColourOfFile(const ImageInfo& info, const std::string& given, const std::string& option) {
    if (!given.empty()) return {ColourSpaceNamed(given, option), option};
    std::string unknown;
    // An EXR's primaries say more than the library's "Linear", which it
    // reports for every float file.
    if (const OIIO::ParamValue* c = info.metadata.find_pv("chromaticities");
        c && c->type() == OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8)) {
        // The cast relies on the type test above: an attribute of another type or length is passed
        // over as if absent.
        const float* xy = static_cast<const float*>(c->data());
        const Primaries* p = PrimariesOf(xy);
        const std::string space = p ? SpaceOf(*p) : "";
        if (!space.empty()) return {space, std::string("its chromaticities (") + p->name + ")"};
        // Besides explaining the fallback, a non-empty `unknown` stops the oiio:ColorSpace below
        // from being accepted.
        unknown = p ? std::string(", its chromaticities (") + p->name +
                          ") naming no colour space of the configuration"
                    : ", its chromaticities naming no primaries the command knows";
    }
    if (const OIIO::ParamValue* c = info.metadata.find_pv("oiio:ColorSpace");
        c && c->type() == OIIO::TypeDesc::STRING) {
        const std::string named = c->get_string();
        const std::string space = KnownColourSpace(named);
        // When the chromaticities could not be resolved, even a known name is passed over, since
        // it may be just the general "Linear". A float file then gets the scene-linear space, with
        // the reason "float samples, its chromaticities naming no primaries the command knows".
        if (!space.empty() && unknown.empty()) return {space, "its oiio:ColorSpace " + named};
        if (space.empty())
            unknown += ", its oiio:ColorSpace '" + named + "' not in the configuration";
    }
    return ColourBySamples(info, unknown);
}

ImageInfo ColourInfoOf(const std::string& path) {
    CheckReadableFile(path, "an image");
    QuietLibraries quiet;
    std::unique_ptr<OIIO::ImageInput> in;
    // An exception and a null result both end in the one error below.
    try {
        in = OIIO::ImageInput::open(path);
    } catch (const std::exception&) {
    }
    // Fetching the library's pending message clears it; the user gets the driver's wording
    // instead.
    if (!in) {
        (void)OIIO::geterror();
        throw DriverError(path, "not a readable image");
    }
    const OIIO::ImageSpec& spec = in->spec();
    ImageInfo info;
    info.format = in->format_name();
    info.is_float = spec.format.is_floating_point();
    info.sample_type = spec.format.basetype == OIIO::TypeDesc::HALF ? SampleType::kHalf
                       : info.is_float                              ? SampleType::kFloat
                                                                    : SampleType::kUnset;
    info.channels = spec.nchannels;
    // Without the attribute the storage size counts: two bytes a sample give 16.
    info.bits_per_sample = spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size()) * 8);
    // Only colour attributes are copied, so this ImageInfo suits ColourOfFile but not
    // OutputMetadata, which would lose the file's other metadata.
    for (const OIIO::ParamValue& p : spec.extra_attribs)
        if (IsColourDescription(p.name().string())) info.metadata.push_back(p);
    in->close();
    return info;
}

SceneColour ResolveSceneColour(const ColourSettings& settings, const ImageInfo& foreground,
                               const ImageInfo* background) {
    SceneColour scene;
    scene.raw = settings.raw;
    if (settings.raw) return scene;
    scene.foreground = ColourOfFile(foreground, settings.foreground_space, "--foreground-colorspace");
    if (background)
        scene.background =
            ColourOfFile(*background, settings.background_space, "--background-colorspace");
    if (!settings.working_space.empty()) {
        scene.working = ColourSpaceNamed(settings.working_space, "--working-space");
        scene.working_reason = "--working-space";
    } else {
        // Needs the foreground settled above. An sRGB foreground with no --working-space makes
        // sRGB the working space, and that layer is then not converted.
        scene.working = scene.foreground.space;
        scene.working_reason = "the foreground's";
    }
    return scene;
}

void SceneColour::ForegroundToWorking(Image& image) const {
    if (!raw) ConvertLayerColour(image, foreground.space, working);
}

// For scenes with a background; without one `background.space` is empty.
void SceneColour::BackgroundToWorking(Image& image) const {
    if (!raw) ConvertLayerColour(image, background.space, working);
}

double SceneColour::Gamma() const { return WorkingSpaceGamma(working); }

std::vector<std::string> SceneColour::Describe(const std::string& foreground_name,
                                               const std::string& background_name) const {
    if (raw) return {"colour: none managed (--raw): every file's samples as they are"};
    char gamma[32];
    // Rounded for display only: 2.222 shows as 2.2.
    std::snprintf(gamma, sizeof gamma, "%.1f", Gamma());
    std::vector<std::string> lines = {"colour: working space " + working + " (" + working_reason +
                                      "; configuration " + ColourConfigName() + "), Scene Gamma " +
                                      gamma};
    auto layer = [&](const char* which, const std::string& name, const FileColour& colour) {
        lines.push_back("colour: " + std::string(which) + " " + name + ": " + colour.space + " (" +
                        colour.reason + "), " +
                        (SameColourSpace(colour.space, working)
                             ? std::string("not converted")
                             : "converted from " + colour.space + " to " + working));
    };
    layer("foreground", foreground_name, foreground);
    // An empty space is the mark of a scene without a background.
    if (!background.space.empty()) layer("background", background_name, background);
    return lines;
}

OutputColour OutputColourFor(const SceneColour& scene, const ColourSettings& settings,
                             bool integer_samples, bool display) {
    if (scene.raw) return {};
    if (!settings.output_space.empty())
        return {ColourSpaceNamed(settings.output_space, "--output-colorspace"),
                "--output-colorspace"};
    // Tested before the sample type, so a float display image also becomes sRGB, and an 8-bit one
    // gives "a display image" as its reason.
    if (display) return {SrgbSpace(), "a display image"};
    if (integer_samples) return {SrgbSpace(), "integer samples"};
    if (IsLinearSpace(scene.working)) return {scene.working, "float samples"};
    return {SceneLinearSpace(), "float samples"};
}

void WorkingToOutput(Image& image, const SceneColour& scene, const OutputColour& output) {
    if (!scene.raw) ConvertColour(image, scene.working, output.space);
}

OIIO::ParamValueList OutputMetadata(const ImageInfo& foreground, const SceneColour& scene,
                                    const OutputColour& output) {
    // Compares with the foreground file's space, not the working one: an sRGB file rendered in a
    // linear space and written as sRGB keeps its metadata whole.
    if (scene.raw || SameColourSpace(scene.foreground.space, output.space))
        return foreground.metadata;
    OIIO::ParamValueList metadata;
    for (const OIIO::ParamValue& p : foreground.metadata)
        if (!IsColourDescription(p.name().string())) metadata.push_back(p);
    // Set after the old descriptions are dropped, so the new space is the only one named.
    metadata.attribute("oiio:ColorSpace", output.space);
    // An EXR reader takes every file for "Linear"; its primaries tell which.
    for (const Primaries& p : kPrimaries)
        if (SameColourSpace(SpaceOf(p), output.space)) {
            // ColourOfFile looks at chromaticities first, so they must agree with the name above.
            // A space outside the table gets none, and the name stands alone.
            metadata.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), p.xy);
            break;
        }
    return metadata;
}

std::string DescribeOutput(const std::string& name, const SceneColour& scene,
                           const OutputColour& output) {
    // Empty means there is nothing to report, as Describe's raw line covers every file.
    if (scene.raw) return "";
    return "colour: output " + name + ": " + output.space + " (" + output.reason + "), " +
           (SameColourSpace(scene.working, output.space)
                ? std::string("not converted")
                : "converted from " + scene.working + " to " + output.space);
}

}  // namespace velmora_driver
