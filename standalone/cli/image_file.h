// Image files as the command reads and writes them: straight (unassociated)
// colour in the host's float pixel order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "standin/image.h"  // standin::Image
#include "host/pf_types.h"

namespace velmora_cli {

// The stand-in host's own layer image, so files become layers without a copy.
using Image = standin::Image;

// What the file said about itself, beyond its pixels.
struct ImageInfo {
    std::string format;     // OpenImageIO's format name ("png", "openexr", ...)
    bool is_float = false;  // float or half samples: scene-linear by convention
    int channels = 0;
};

// Limits checked against the header before any pixel memory is allocated.
constexpr long kMaxImageSide = 65535;
constexpr long long kMaxImagePixels = 1LL << 26;  // 64 megapixels, 1 GiB as float RGBA

// Reads the first subimage. Grey becomes RGB, missing alpha becomes 1, and
// associated alpha is divided out. Throws CliError naming `path`.
Image ReadImage(const std::string& path, ImageInfo* info = nullptr);

// Writes `image` to `write_path` in the format of `target`'s name (the two
// differ when writing to a temporary file first). depth 8 stores 8-bit
// samples, 32 float (or the nearest the format holds). Formats that store
// associated alpha get premultiplied colour; formats without alpha get the
// image flattened on black. Throws CliError naming `target`.
// The frame's memory is converted in place, so it is taken.
void WriteImage(Image image, const std::string& target, const std::string& write_path,
                int depth);

// True when OpenImageIO knows an image format for the file name.
bool IsImageFormatName(const std::string& path, std::string* why);

// The depth a render into `target` defaults to: 32 for float formats (EXR,
// HDR, PFM), else 8.
int DefaultDepthFor(const std::string& target);

// Scene gamma the foreground file implies: 1.0 for float samples (linear),
// 2.2 for integer samples (display-encoded).
inline double SceneGammaFor(const ImageInfo& info) { return info.is_float ? 1.0 : 2.2; }

}  // namespace velmora_cli
