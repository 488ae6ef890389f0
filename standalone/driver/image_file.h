// Image files as the command reads and writes them: straight (unassociated)
// colour in the host's float pixel order.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include <OpenImageIO/paramlist.h>

#include "host/pf_types.h"
#include "layer_image.h"

namespace velmora_driver {

// Sample types of an output file, as -d names them.
enum class SampleType { kUnset, kUint8, kUint16, kHalf, kFloat };

// "uint8", "uint16", "half" or "float"; a usage error naming `option` else.
SampleType ParseSampleType(const std::string& text, const std::string& option);

// What the file said about itself, beyond its pixels.
struct ImageInfo {
    std::string format;     // OpenImageIO's format name ("png", "openexr", ...)
    bool is_float = false;  // float or half samples: scene-linear by convention
    int channels = 0;
    // kHalf or kFloat when the colour and alpha samples are all half, or
    // float (float wins a mix); kUnset for integer samples.
    SampleType sample_type = SampleType::kUnset;
    // Bits a sample holds as stored (8 for 8-bit files, 10 for 10-bit DPX,
    // 16 for half or 16-bit integers, 32 for float).
    int bits_per_sample = 8;
    // The display window's top-left corner in the file's pixel coordinates:
    // the image is the display window, this corner its pixel (0, 0).
    int origin_x = 0, origin_y = 0;
    // Attributes that describe the picture (colour space, pixel aspect,
    // timecode, camera), without those of the file's encoding (compression,
    // sample type, chunking).
    OIIO::ParamValueList metadata;
};

// Limits checked against the header before any pixel memory is allocated.
constexpr long kMaxImageSide = 65535;
constexpr long long kMaxImagePixels = 1LL << 26;  // 64 megapixels, 1 GiB as float RGBA

// Reads the first subimage's display window. Grey becomes RGB, missing alpha
// becomes 1, and associated alpha is divided out. Where the data window does
// not cover the display window the image is transparent; data outside it
// (overscan) is left out. Throws DriverError naming `path`.
// With `stop`, the pixels are read in bands of rows and the read gives up
// between two bands once `stop` is set, throwing ReadStopped: a process told
// to stop while it reads a large input need not read it whole first.
Image ReadImage(const std::string& path, ImageInfo* info = nullptr,
                const std::atomic<bool>* stop = nullptr);

// A read given up because its `stop` was set.
struct ReadStopped : std::exception {
    const char* what() const noexcept override { return "read stopped"; }
};

// How a frame is stored.
struct OutputFormat {
    int depth = 32;                               // the render's: 8 or 32
    SampleType sample_type = SampleType::kUnset;  // -d
    SampleType foreground_type = SampleType::kUnset;
    std::string compression;         // empty: the format's own
    int origin_x = 0, origin_y = 0;  // display (and data) window corner
    const OIIO::ParamValueList* metadata = nullptr;
};

// Writes `image` to `write_path` in the format of `target`'s name (the two
// differ when writing to a temporary file first). The samples are
// format.sample_type; unset, the foreground's (format.foreground_type, as
// StoredSampleType gives it) where the format holds it, as oiiotool keeps an
// input's type, else the render's depth: 8-bit for 8, float (or the nearest
// the format holds) for 32. Formats that store associated alpha get premultiplied
// colour; formats without alpha get the image flattened on black. The frame's
// memory is converted in place, so it is taken. Throws DriverError naming
// `target`.
// `descriptor`, when one, is `write_path` open for writing (a TempOutput's):
// formats that can are written through it, and a failed write names the
// system's reason.
void WriteImage(Image image, const std::string& target, const std::string& write_path,
                const OutputFormat& format, int descriptor = -1);

// True when WriteImage stores integer samples for `target` in `format`
// (what sample type it picks, or what the format holds instead).
bool WritesIntegerSamples(const std::string& target, const OutputFormat& format);

// A usage error unless the format of `target` knows `compression` ("name" or
// "name:quality"). EXR names are checked; other formats take what their
// library takes.
void CheckCompression(const std::string& target, const std::string& compression);

// The file `WriteImage` would write for a target called `name`, in memory.
// `fast` trades a PNG file's size for speed; the pixels stored are the same.
std::vector<unsigned char> EncodeImage(Image image, const std::string& name,
                                       const OutputFormat& format, bool fast = false);
// The name of the format `target`'s name picks ("JPEG", "HDR") when its
// files keep no alpha, which a frame written there is flattened on black
// for; empty when they keep it.
std::string AlphaLostBy(const std::string& target);
// The convention of the file format `target`'s name picks: associated for
// EXR and TIFF, straight for PNG and the formats without alpha.
AlphaConvention AlphaConventionFor(const std::string& target);

// The image library's threads from now on. By default it uses the cores the
// process may use; a process that converts small images while its cores
// render (serve) does better with one: handing a frame's rows to a pool of
// busy threads costs more than converting them.
void UseImageThreads(int threads);

// True when OpenImageIO knows an image format for the file name.
bool IsImageFormatName(const std::string& path, std::string* why);

// The depth a render into `target` defaults to: 32 for float formats (EXR,
// HDR, PFM), else 8.
int DefaultDepthFor(const std::string& target);
// The same for these inputs: 32 when one holds more than 8 bits a sample,
// which the effect's 8-bit path would cut, else the target's.
int DefaultDepthFor(const std::string& target, const ImageInfo& foreground,
                    const ImageInfo& background);

// The samples the file holds as the command writes them back: uint16 for
// 10-, 12- and 16-bit integers, uint8 for 8-bit ones, else half or float.
SampleType StoredSampleType(const ImageInfo& info);
// The sample types the format of `target`'s name holds, as -d names them
// ("uint8 or uint16"); empty for a format the command does not know to be
// narrower than float.
std::string SampleTypesHeldBy(const std::string& target);
// A usage error naming -d when the format of `target` cannot hold `type`.
void CheckSampleType(const std::string& target, SampleType type);

// Scene gamma the foreground file implies: 1.0 for float samples (linear),
// 2.2 for integer samples (display-encoded).
inline double SceneGammaFor(const ImageInfo& info) { return info.is_float ? 1.0 : 2.2; }

}  // namespace velmora_driver
