// The images the command writes as readers other than its own see them:
// OpenImageIO as oiiotool reads a file (associated colour), and Pillow, a
// reader that shares no code with OpenImageIO, run by the system's Python.
// For the command's tests (they link OpenImageIO and nlohmann-json).
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

namespace velmora_test {

// A file's pixels as OpenImageIO gives them to oiiotool: associated colour,
// as floats, with what the header says of the samples.
struct LibraryImage {
    Pixels pixels;
    std::string format;
    OIIO::TypeDesc type;
    std::string error;  // why it did not read; empty when it did
};
inline LibraryImage ReadAsLibrary(const std::string& path) {
    LibraryImage image;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        image.error = OIIO::geterror();
        return image;
    }
    const OIIO::ImageSpec& spec = in->spec();
    Pixels& p = image.pixels;
    p.width = spec.width;
    p.height = spec.height;
    p.channels = spec.nchannels;
    image.format = in->format_name();
    image.type = spec.format;
    p.data.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.data.data())) {
        image.error = in->geterror();
        image.pixels = Pixels{};
    }
    return image;
}

// The largest difference between two images' samples; infinite when their
// sizes or channels differ.
inline double LargestDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
        a.data.size() != b.data.size())
        return INFINITY;
    double largest = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        largest = std::max(largest, std::fabs(double(a.data[i]) - double(b.data[i])));
    return largest;
}

// A file as Pillow holds it: its mode ("RGBA", "RGB", "I;16", ...) and the
// samples as they are in that mode, a palette's resolved to RGBA.
struct PillowImage {
    std::string error;  // Pillow's reason for not reading it; empty when it did
    std::string mode;
    int width = 0, height = 0, bands = 0;
    std::vector<double> samples;
};

// Each of `paths` read by Pillow in one Python process; a Python without
// Pillow reads none, and says why in every error.
inline std::map<std::string, PillowImage> ReadWithPillow(const std::vector<std::string>& paths,
                                                         const std::string& dir) {
    std::vector<std::string> args{std::string(VELMORA_SOURCE_DIR) + "/tests/support/pil_pixels.py"};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult r = RunProgram(VELMORA_SYSTEM_PYTHON, args, dir);
    std::map<std::string, PillowImage> images;
    for (const std::string& path : paths) images[path].error = "not read by Pillow: " + r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.contains("path")) continue;
        PillowImage& image = images[j["path"].get<std::string>()];
        image = PillowImage{};
        if (j.contains("error")) {
            image.error = j["error"].get<std::string>();
            continue;
        }
        image.mode = j["mode"].get<std::string>();
        image.width = j["width"].get<int>();
        image.height = j["height"].get<int>();
        image.bands = j["bands"].get<int>();
        image.samples = j["samples"].get<std::vector<double>>();
    }
    return images;
}

// Whether Pillow's reading of a file is OpenImageIO's reading of it
// (`associated`, as ReadAsLibrary gives it), for Pillow's modes of 8-bit
// samples: alpha everywhere, colour where the pixel is opaque (Pillow shows
// some formats' associated colour as stored and unassociates others', so
// only there do the two conventions agree). Within `steps` of 255: two
// decoders of a lossy format may differ by one, and Pillow narrows a 16-bit
// file by dropping the low byte. Empty when it is; else what differs.
inline std::string PillowDiffers(const PillowImage& pil, const Pixels& associated,
                                 double steps = 1) {
    if (!pil.error.empty()) return pil.error;
    const Pixels& o = associated;
    if (pil.width != o.width || pil.height != o.height)
        return "Pillow reads " + std::to_string(pil.width) + "x" + std::to_string(pil.height);
    const bool pil_alpha = pil.mode == "RGBA" || pil.mode == "LA";
    const bool eight_bit = pil_alpha || pil.mode == "RGB" || pil.mode == "L" || pil.mode == "RGBX";
    if (!eight_bit) return "";  // read, in a mode of its own (I;16, F): the size says enough
    const int pil_colour = pil.mode[0] == 'L' ? 1 : 3, colour = std::min(o.channels, 3);
    const bool alpha = pil_alpha && o.channels > colour;
    const size_t count = size_t(o.width) * size_t(o.height);
    auto to_8bit = [](float v) { return 255.0 * std::clamp(double(v), 0.0, 1.0); };
    for (size_t i = 0; i < count; ++i) {
        const double* pixel = &pil.samples[i * size_t(pil.bands)];
        const float* theirs = &o.data[i * size_t(o.channels)];
        const bool opaque = !alpha || theirs[o.channels - 1] >= 1.0f;
        for (int c = 0; c < std::max(colour, pil_colour) + (alpha ? 1 : 0); ++c) {
            const bool is_alpha = c == std::max(colour, pil_colour);
            if (!is_alpha && !opaque) continue;
            const double p = pixel[is_alpha ? pil.bands - 1 : std::min(c, pil_colour - 1)];
            const double q = to_8bit(theirs[is_alpha ? o.channels - 1 : std::min(c, colour - 1)]);
            if (std::fabs(p - q) > steps)
                return "pixel " + std::to_string(i) + " channel " + std::to_string(c) +
                       ": Pillow reads " + std::to_string(p) + ", OpenImageIO " +
                       std::to_string(q);
        }
    }
    return "";
}

}  // namespace velmora_test
