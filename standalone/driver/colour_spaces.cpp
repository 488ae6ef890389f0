/*
 * Resolves colour space names against one OpenImageIO configuration and converts image pixels
 * between the spaces. The first call that needs the configuration reads it, from $OCIO or else the
 * built-in one; if that read fails, this call and later ones throw the same error. Names are
 * settled by KnownColourSpace, on which the comparisons, the linearity test and the conversions
 * rest. Processors come from a cache guarded by a mutex, which name lookups also take around alias
 * and role queries. Pixel work then runs row by row, in place, on the processor found.
 */
#include "colour_spaces.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <utility>

#include <OpenImageIO/color.h>

#include "driver_error.h"
#include "console.h"
#include "image_ops.h"
#include "suggestions.h"
#include "standin/user_text.h"
#include "usable_samples.h"

namespace velmora_driver {

using standin::Lower;

namespace {

// The built-in configuration's other names for linear, which no user needs
// to see among the choices.
bool IsBuiltInSynonym(const std::string& name) {
    return name == "default" || name == "rgb" || name == "RGB";
}

// The library's gamma curves, which files' metadata names (a PNG's gAMA
// chunk reads as "GammaCorrected1.8").
bool IsGammaCurve(const std::string& name, double* gamma = nullptr) {
    // The whole name must match, in any case: "Gamma2.2" gives 2.2, while "Gamma2.2 linear" is
    // refused.
    static const std::regex kCurve("(?:GammaCorrected|Gamma)([0-9]+(?:\\.[0-9]*)?)",
                                   std::regex::icase);
    std::smatch m;
    if (!std::regex_match(name, m, kCurve)) return false;
    const double g = std::strtod(m[1].str().c_str(), nullptr);
    // The pattern lets "Gamma0" through, and a digit string long enough to overflow to infinity;
    // neither is a usable exponent.
    if (!(g > 0.0) || !std::isfinite(g)) return false;
    if (gamma) *gamma = g;
    return true;
}

std::string Join(const std::vector<std::string>& words, const std::string& between) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

// Two conversions one after the other, for a pair of spaces the library
// converts only by way of linear (its gamma curves and sRGB).
class ThroughLinear : public OIIO::ColorProcessor {
public:
    // Both handles must be non-null, since they are used unchecked; Processor makes this object
    // only when both halves exist.
    ThroughLinear(OIIO::ColorProcessorHandle first, OIIO::ColorProcessorHandle second)
        : first_(std::move(first)), second_(std::move(second)) {}
    bool isNoOp() const override { return first_->isNoOp() && second_->isNoOp(); }
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
               OIIO::stride_t xstride, OIIO::stride_t ystride) const override {
        // The second conversion reads what the first left in the same buffer, so the order matters
        // and the strides are the same for both.
        first_->apply(data, width, height, channels, chanstride, xstride, ystride);
        second_->apply(data, width, height, channels, chanstride, xstride, ystride);
    }

private:
    OIIO::ColorProcessorHandle first_, second_;
};

// One configuration for the process, read at first use; its processors are
// made once for each pair of spaces and shared by every thread that
// converts.
class Configuration {
public:
    static Configuration& Shared() {
        static Configuration config;
        return config;
    }

    // A failed read is kept in error_ and thrown outside call_once, so Read runs once and every
    // later call throws again. After call_once, config_, path_ and error_ no longer change and
    // need no lock here.
    OIIO::ColorConfig& Config() {
        std::call_once(read_, [this] { Read(); });
        if (!error_.empty()) throw DriverError("$OCIO " + path_, error_);
        return *config_;
    }
    // Goes through Config() first, because path_ is empty until Read has run; it therefore throws
    // as well when the configuration is unreadable.
    const std::string& Path() {
        Config();
        return path_;
    }

    // Returns null when no conversion exists. The lock is held while a processor is made, so two
    // threads asking for the same pair get one object. The mutex is not recursive: a caller
    // already holding Mutex() would deadlock.
    OIIO::ColorProcessorHandle Processor(const std::string& from, const std::string& to) {
        OIIO::ColorConfig& config = Config();
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = processors_.find({from, to});
        if (found != processors_.end()) return found->second;
        QuietLibraries quiet;
        OIIO::ColorProcessorHandle processor = config.createColorProcessor(from, to);
        if (!processor) {
            const char* role = config.getColorSpaceNameByRole("scene_linear");
            // A configuration without a scene_linear role is tried with a space called "linear" as
            // the middle step.
            const std::string linear = role ? role : "linear";
            OIIO::ColorProcessorHandle in = config.createColorProcessor(from, linear);
            OIIO::ColorProcessorHandle out = config.createColorProcessor(linear, to);
            if (in && out) processor = std::make_shared<ThroughLinear>(in, out);
        }
        (void)config.geterror();
        // A null result is stored too, so a pair that cannot be converted is not tried again.
        processors_[{from, to}] = processor;
        return processor;
    }

    std::mutex& Mutex() { return mutex_; }

private:
    // An empty $OCIO counts as unset. Problems go into error_ rather than being thrown, since an
    // exception would leave call_once unfinished and the next call would read again.
    void Read() {
        const char* ocio = std::getenv("OCIO");
        QuietLibraries quiet;
        config_ = std::make_unique<OIIO::ColorConfig>();
        if (ocio && *ocio) {
            path_ = ocio;
            if (config_->has_error() || config_->getNumColorSpaces() == 0) {
                const std::string why = config_->geterror();
                error_ = "the colour configuration cannot be read" +
                         (why.empty() ? std::string() : " (" + OneLineText(why) + ")");
            }
        } else {
            path_ = "built-in";
            (void)config_->geterror();  // the missing $OCIO, which is no fault
        }
    }
    // Line breaks become spaces so that the library's message fits into a one-line error.
    static std::string OneLineText(std::string text) {
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        return text;
    }

    std::once_flag read_;
    std::unique_ptr<OIIO::ColorConfig> config_;
    std::string path_, error_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, OIIO::ColorProcessorHandle> processors_;
};

}  // namespace

std::string ColourConfigName() { return Configuration::Shared().Path(); }

std::vector<std::string> ColourSpaceNames() {
    const OIIO::ColorConfig& config = Configuration::Shared().Config();
    const bool built_in = Configuration::Shared().Path() == "built-in";
    std::vector<std::string> names;
    // The synonyms are hidden only for the built-in configuration; one named by $OCIO may use such
    // names for spaces of its own.
    for (const std::string& name : config.getColorSpaceNames())
        if (!built_in || !IsBuiltInSynonym(name)) names.push_back(name);
    return names;
}

// Returns the configuration's own spelling of a name, or "" when it is unknown. The tries run from
// strictest to loosest: exact name, name in any case, alias, role, gamma curve.
std::string KnownColourSpace(const std::string& name) {
    if (name.empty()) return "";
    const OIIO::ColorConfig& config = Configuration::Shared().Config();
    const std::vector<std::string> names = config.getColorSpaceNames();
    // The exact pass comes first so that two names differing only in case each resolve to
    // themselves.
    for (const std::string& n : names)
        if (n == name) return n;
    for (const std::string& n : names)
        if (Lower(n) == Lower(name)) return n;
    {
        // Processor locks this same mutex, so nothing inside this block may call it.
        std::lock_guard<std::mutex> lock(Configuration::Shared().Mutex());
        for (const std::string& n : names)
            for (const std::string& alias : config.getAliases(n))
                if (Lower(alias) == Lower(name)) return n;
        // A role counts only if the space it points to is among the listed names.
        if (const char* role = config.getColorSpaceNameByRole(name)) {
            const std::string r = role;
            for (const std::string& n : names)
                if (n == r) return n;
        }
    }
    // Gamma curves are accepted without being in the list, and come back as they were typed.
    if (IsGammaCurve(name)) return name;
    return "";
}

// The choices listed in the error leave out the built-in synonyms, though KnownColourSpace still
// accepts them.
std::string ColourSpaceNamed(const std::string& name, const std::string& option) {
    const std::string known = KnownColourSpace(name);
    if (!known.empty()) return known;
    const std::vector<std::string> names = ColourSpaceNames();
    const std::string near = DidYouMean(name, names, "'");
    const std::string config = ColourConfigName();
    throw UsageError(option, "'" + name + "' is not a colour space of the " +
                                 (config == "built-in" ? std::string("built-in configuration")
                                                       : "configuration " + config) +
                                 " (" + Join(names, ", ") + ")" + (near.empty() ? "" : "; " + near));
}

std::string SceneLinearSpace() {
    const std::string role = KnownColourSpace("scene_linear");
    return role.empty() ? std::string("linear") : role;
}

std::string SrgbSpace() {
    const std::string srgb = KnownColourSpace("sRGB");
    return srgb.empty() ? std::string("sRGB") : srgb;
}

// Identical strings match even when unknown; two different unknown names do not, because both
// resolve to "".
bool SameColourSpace(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::string ka = KnownColourSpace(a), kb = KnownColourSpace(b);
    return !ka.empty() && ka == kb;
}

// Judges by behaviour when the name does not settle it: a space is linear if its conversion to
// scene linear keeps the ratios between greys.
bool IsLinearSpace(const std::string& space) {
    const std::string linear = SceneLinearSpace();
    if (SameColourSpace(space, linear)) return true;
    OIIO::ColorProcessorHandle to_linear = Configuration::Shared().Processor(space, linear);
    if (!to_linear) return false;
    // The greys stand at 1 : 2 : 4. A linear space keeps these ratios whatever its primaries,
    // while a 2.2 gamma curve would turn the 2 into about 4.6.
    float grey[3][3] = {{0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}};
    to_linear->apply(&grey[0][0], 3, 1, 3, sizeof(float), 3 * sizeof(float), 9 * sizeof(float));
    const float g0 = grey[0][1];
    // Guards the divisions below; written this way round, it turns away NaN as well as zero and
    // negative values.
    if (!(g0 > 0.0f)) return false;
    return std::fabs(grey[1][1] / g0 - 2.0f) < 1e-3f && std::fabs(grey[2][1] / g0 - 4.0f) < 1e-3f;
}

// The curve's own number wins, so "Gamma1.8" gives 1.8; any other space that is not linear, sRGB
// included, is given 2.2.
double WorkingSpaceGamma(const std::string& space) {
    double gamma = 0.0;
    if (IsGammaCurve(space, &gamma)) return gamma;
    return IsLinearSpace(space) ? 1.0 : 2.2;
}

// A working space that is already sRGB gets the default transform. One that is neither sRGB nor
// linear, or has no conversion to sRGB, gets the default marked as not exact.
DisplayTransform DisplayTransformOf(const std::string& working) {
    DisplayTransform display;
    const std::string srgb = SrgbSpace();
    if (SameColourSpace(working, srgb)) return display;
    if (!IsLinearSpace(working)) {
        display.exact = false;
        return display;
    }
    OIIO::ColorProcessorHandle to_srgb = Configuration::Shared().Processor(working, srgb);
    if (!to_srgb) {
        display.exact = false;
        return display;
    }
    // Small unit colours stay in the sRGB curve's linear segment (12.92 x),
    // whichever way a configuration treats negative values, so the curve
    // comes off exactly and leaves the matrix's columns.
    constexpr float kSmall = 1e-4f;
    float unit[3][3] = {{kSmall, 0, 0}, {0, kSmall, 0}, {0, 0, kSmall}};
    to_srgb->apply(&unit[0][0], 3, 1, 3, sizeof(float), 3 * sizeof(float), 9 * sizeof(float));
    // Each test pixel holds one primary, so its output is a column of the matrix: the red that
    // comes out of pure green, unit[1][0], lands in matrix[1]. If nothing mixes, 0.0001 comes out
    // as 0.001292, and the two divisions bring it back to 1.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            display.matrix[size_t(row * 3 + column)] = unit[column][row] / 12.92f / kSmall;
    display.encode = true;
    return display;
}

namespace {

// `usable`: the colour converted is made usable for the effect again.
void Convert(Image& image, const std::string& from, const std::string& to, bool usable) {
    // Returning here leaves from_8bit as it was; past this point it is cleared even if the
    // processor turns out to do nothing.
    if (SameColourSpace(from, to)) return;
    OIIO::ColorProcessorHandle processor = Configuration::Shared().Processor(from, to);
    if (!processor)
        throw DriverError("colour", "the configuration " + ColourConfigName() + " cannot convert " +
                                        from + " to " + to);
    image.from_8bit = false;
    if (processor->isNoOp()) return;
    const bool associated = image.associated;
    const int width = image.width;
    PF_PixelFloat* px = image.pixels.data();
    ForEachRow(image.height, [&](int y) {
        PF_PixelFloat* row = px + size_t(y) * size_t(width);
        if (associated)
            for (int x = 0; x < width; ++x) {
                PF_PixelFloat& p = row[x];
                // Colour multiplied by alpha is divided out first, since a curve must see the true
                // colour: red 0.2 at alpha 0.5 is converted as 0.4, then halved again. Where alpha
                // is zero or less, the colour becomes 0 instead of dividing by zero.
                const float k = p.alpha > 0.0f ? 1.0f / p.alpha : 0.0f;
                p.red *= k;
                p.green *= k;
                p.blue *= k;
            }
        // The host's pixels hold alpha first; red, green and blue follow it.
        processor->apply(&row[0].red, width, 1, 3, sizeof(float), sizeof(PF_PixelFloat),
                         OIIO::stride_t(sizeof(PF_PixelFloat)) * width);
        // Comes before alpha is multiplied back, so it acts on the colour itself.
        if (usable)
            for (int x = 0; x < width; ++x) {
                PF_PixelFloat& p = row[x];
                p.red = UsableColour(p.red);
                p.green = UsableColour(p.green);
                p.blue = UsableColour(p.blue);
            }
        if (associated)
            for (int x = 0; x < width; ++x) {
                PF_PixelFloat& p = row[x];
                p.red *= p.alpha;
                p.green *= p.alpha;
                p.blue *= p.alpha;
            }
    });
}

}  // namespace

void ConvertColour(Image& image, const std::string& from, const std::string& to) {
    Convert(image, from, to, false);
}

void ConvertLayerColour(Image& layer, const std::string& from, const std::string& to) {
    Convert(layer, from, to, true);
}

}  // namespace velmora_driver
