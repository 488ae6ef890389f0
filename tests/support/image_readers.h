// The images the command writes as readers other than its own see them:
// OpenImageIO as oiiotool reads a file (associated colour), and two readers
// that share no code with OpenImageIO: Pillow, run by the system's Python,
// and ImageMagick, the reader compositors' scripts use most.
// For the command's tests (they link OpenImageIO and nlohmann-json).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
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

// A file as another reader holds it, in Pillow's terms: its mode ("RGBA",
// "RGB", "LA", "L", or one of Pillow's own such as "I;16") and the samples
// as they are in that mode, a palette's resolved to RGBA.
struct DecodedImage {
    std::string reader;  // who read it, for the messages
    std::string error;   // the reader's reason for not reading it; empty when it did
    std::string mode;
    int width = 0, height = 0, bands = 0;
    std::vector<double> samples;
};

// Each of `paths` read by Pillow in one Python process; a Python without
// Pillow reads none, and says why in every error.
inline std::map<std::string, DecodedImage> ReadWithPillow(const std::vector<std::string>& paths,
                                                          const std::string& dir) {
    std::vector<std::string> args{std::string(VELMORA_SOURCE_DIR) + "/tests/support/pil_pixels.py"};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult r = RunProgram(VELMORA_SYSTEM_PYTHON, args, dir);
    std::map<std::string, DecodedImage> images;
    for (const std::string& path : paths) {
        images[path].reader = "Pillow";
        images[path].error = "not read by Pillow: " + r.err;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.contains("path")) continue;
        DecodedImage& image = images[j["path"].get<std::string>()];
        image = DecodedImage{};
        image.reader = "Pillow";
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

// Whether another reader's reading of a file is OpenImageIO's reading of it
// (`associated`, as ReadAsLibrary gives it), for modes of 8-bit samples:
// alpha everywhere, colour where the pixel is opaque (Pillow and ImageMagick
// show some formats' associated colour as stored and unassociate others',
// so only there do the two conventions agree). Within `steps` of 255: two
// decoders of a lossy format may differ by one, and Pillow narrows a 16-bit
// file by dropping the low byte. Empty when it is; else what differs.
inline std::string ReadingDiffers(const DecodedImage& pil, const Pixels& associated,
                                  double steps = 1) {
    if (!pil.error.empty()) return pil.error;
    const Pixels& o = associated;
    if (pil.width != o.width || pil.height != o.height)
        return pil.reader + " reads " + std::to_string(pil.width) + "x" + std::to_string(pil.height);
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
                return "pixel " + std::to_string(i) + " channel " + std::to_string(c) + ": " +
                       pil.reader + " reads " + std::to_string(p) + ", OpenImageIO " +
                       std::to_string(q);
        }
    }
    return "";
}

// Debian's ImageMagick 6, by its programs' own names: a `convert` or
// `identify` earlier on the PATH may be another program of the name.
inline const std::string kImageMagickIdentify = "/usr/bin/identify-im6.q16";
inline const std::string kImageMagickConvert = "/usr/bin/convert-im6.q16";
inline bool ImageMagickInstalled() {
    return std::filesystem::exists(kImageMagickIdentify) &&
           std::filesystem::exists(kImageMagickConvert);
}

// The samples a pixel has in ImageMagick's names of its colour spaces; 0 for
// one this reading has no use for.
inline int ImageMagickChannels(const std::string& space) {
    static const std::map<std::string, int> kChannels = {{"gray", 1}, {"graya", 2}, {"srgb", 3},
                                                         {"rgb", 3},  {"srgba", 4}, {"rgba", 4}};
    const auto found = kChannels.find(space);
    return found == kChannels.end() ? 0 : found->second;
}

// What identify says of each of `paths` (the first image of a file holding
// several), in one process: its size, and its channels as `bands`. Those
// of `with_samples` are also read by convert (one process) into samples
// scaled to 0..255, in the mode ReadingDiffers compares.
inline std::map<std::string, DecodedImage> ReadWithImageMagick(
    const std::vector<std::string>& paths, const std::vector<std::string>& with_samples,
    const std::string& dir) {
    std::map<std::string, DecodedImage> images;
    for (const std::string& path : paths) {
        images[path].reader = "ImageMagick";
        images[path].error = "not read by identify";
    }
    if (paths.empty()) return images;
    std::vector<std::string> args{"-format", "%i|%w|%h|%[channels]\n"};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult identified = RunProgram(kImageMagickIdentify, args, dir);
    std::istringstream lines(identified.out);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
        if (fields.size() != 4 || !images.count(fields[0]) || !seen.insert(fields[0]).second)
            continue;
        DecodedImage& image = images[fields[0]];
        image.error = "";
        image.width = std::atoi(fields[1].c_str());
        image.height = std::atoi(fields[2].c_str());
        image.bands = ImageMagickChannels(fields[3]);
        const bool alpha = image.bands == 2 || image.bands == 4;
        image.mode = image.bands == 0   ? fields[3]
                     : image.bands <= 2 ? (alpha ? "LA" : "L")
                                        : (alpha ? "RGBA" : "RGB");
    }
    for (const std::string& path : paths)
        if (!seen.count(path)) images[path].error = "identify does not read it: " + identified.err;

    // convert's txt: dump: per image a header "# ImageMagick pixel
    // enumeration: W,H,MAX,SPACE", then a line "X,Y: (S,S,...)" a pixel in
    // order, grey given as three equal samples. Rows as the file's
    // orientation puts them (-auto-orient): ImageMagick 6 keeps a Targa's
    // rows bottom up, as stored, and only notes its origin.
    if (with_samples.empty()) return images;
    std::vector<std::string> dump;
    for (const std::string& path : with_samples) dump.push_back(path + "[0]");
    dump.insert(dump.end(), {"-auto-orient", "txt:-"});
    const RunResult converted = RunProgram(kImageMagickConvert, dump, dir);
    std::istringstream text(converted.out);
    size_t next = 0;
    DecodedImage* image = nullptr;
    double max = 1;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("# ImageMagick pixel enumeration: ", 0) == 0) {
            image = next < with_samples.size() ? &images[with_samples[next++]] : nullptr;
            const size_t after_height = line.find(',', line.find(',') + 1);
            max = std::atof(line.c_str() + after_height + 1);
            if (image) image->samples.clear();
            continue;
        }
        const size_t open = line.find(": ("), close = line.find(')');
        if (!image || open == std::string::npos || close == std::string::npos) continue;
        std::vector<double> pixel;
        std::istringstream values(line.substr(open + 3, close - open - 3));
        for (std::string v; std::getline(values, v, ',');) pixel.push_back(std::atof(v.c_str()));
        const bool grey = image->bands <= 2;
        for (int c = 0; c < image->bands && size_t(c) < pixel.size(); ++c) {
            const size_t from = grey && c == 1 ? pixel.size() - 1 : size_t(c);
            image->samples.push_back(255.0 * pixel[from] / max);
        }
    }
    for (const std::string& path : with_samples) {
        DecodedImage& read = images[path];
        if (read.error.empty() &&
            read.samples.size() != size_t(read.width) * size_t(read.height) * size_t(read.bands))
            read.error =
                "convert gives " + std::to_string(read.samples.size()) + " samples: " + converted.err;
    }
    return images;
}

}  // namespace velmora_test
