#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#include <sched.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <OpenImageIO/imageio.h>

#include "cli_error.h"
#include "console.h"
#include "image_file.h"

namespace velmora_cli {

namespace {

namespace fs = std::filesystem;

// OpenImageIO's messages may span lines; ours are one line each.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string WithDetail(const std::string& why, const std::string& detail) {
    std::string d = OneLine(detail);
    return d.empty() ? why : why + " (" + d + ")";
}

std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Per-pixel loops over a frame, rows shared out among the cores.
template <typename RowFn>
void ForEachRow(int rows, const RowFn& fn) {
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 16), [&](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y != r.end(); ++y) fn(y);
    });
}

// The image library sizes its thread pools by the machine's cores; a render
// confined to some of them (taskset, a farm's cpuset) would run more threads
// than it has cores.
void UseAvailableCores() {
    static std::once_flag once;
    std::call_once(once, [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        const int cores = CPU_COUNT(&set);
        if (cores <= 0) return;
        OIIO::attribute("threads", cores);
        OIIO::attribute("exr_threads", cores);
    });
}

}  // namespace

Image ReadImage(const std::string& path, ImageInfo* info) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw CliError(path, "no such file");
    if (fs::is_directory(status)) throw CliError(path, "is a directory, not an image");
    // A pipe or a device would be read until its writer stops, which may be never.
    if (!fs::is_regular_file(status)) throw CliError(path, "not a regular file");
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0)
        throw CliError(path, "empty file");

    UseAvailableCores();
    // Straight colour is what the worlds hold; ask the reader not to
    // associate alpha for formats that store it straight (PNG, some TIFFs).
    QuietLibraries quiet;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
    if (!in) throw CliError(path, WithDetail("not a readable image", OIIO::geterror()));
    const OIIO::ImageSpec& spec = in->spec();

    if (spec.deep) throw CliError(path, "deep images are not supported");
    if (spec.depth > 1) throw CliError(path, "volume images are not supported");
    if (spec.width <= 0 || spec.height <= 0)
        throw CliError(path, "image has no pixels (" + std::to_string(spec.width) + "x" +
                                 std::to_string(spec.height) + ")");
    if (spec.width > kMaxImageSide || spec.height > kMaxImageSide ||
        (long long)spec.width * spec.height > kMaxImagePixels)
        throw CliError(path, "image too large (" + std::to_string(spec.width) + "x" +
                                 std::to_string(spec.height) + "; at most " +
                                 std::to_string(kMaxImagePixels >> 20) + " megapixels)");
    const int n = spec.nchannels;
    if (n <= 0) throw CliError(path, "image has no channels");

    int alpha = spec.alpha_channel;
    if (alpha < 0 && (n == 2 || n == 4)) alpha = n - 1;  // grey+alpha, RGBA by position
    if (alpha >= n) alpha = -1;
    const bool grey = n < 3;
    if (!grey && alpha >= 0 && alpha < 3)
        throw CliError(path, "unsupported channel layout (alpha before colour)");
    if (grey && alpha == 0) throw CliError(path, "unsupported channel layout (alpha only)");

    Image image = Image::Uninitialised(spec.width, spec.height);
    const OIIO::stride_t xstride = sizeof(PF_PixelFloat);
    const OIIO::stride_t ystride = xstride * spec.width;
    // The whole frame in one call, so that the library decodes its blocks on
    // all of its threads. Converting samples to float goes through a buffer
    // the library keeps to 16 MB, never a second frame.
    auto read = [&](int chbegin, int chend, float* dst) {
        if (!in->read_scanlines(0, 0, spec.y, spec.y + spec.height, spec.z, chbegin, chend,
                                OIIO::TypeDesc::FLOAT, dst, xstride, ystride))
            throw CliError(path, WithDetail("cannot read pixels", in->geterror()));
    };
    PF_PixelFloat* px = image.pixels.data();
    enum class Layout { kGrey, kGreyAlpha, kRGBA, kRGB, kRGBAndAlpha };
    Layout layout = Layout::kRGB;
    if (grey) {
        // Grey (and grey+alpha) land in alpha (and red), then spread out.
        layout = alpha == 1 ? Layout::kGreyAlpha : Layout::kGrey;
        read(0, alpha == 1 ? 2 : 1, &px[0].alpha);
    } else if (alpha == 3) {
        // RGBA in one read, then rotated into the host's ARGB order.
        layout = Layout::kRGBA;
        read(0, 4, &px[0].alpha);
    } else {
        read(0, 3, &px[0].red);
        if (alpha > 3) {
            layout = Layout::kRGBAndAlpha;
            read(alpha, alpha + 1, &px[0].alpha);
        }
    }

    const bool has_alpha = alpha >= 0;
    const bool associated = has_alpha && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    ForEachRow(image.height, [&](int y) {
        PF_PixelFloat* row = px + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x) {
            PF_PixelFloat& p = row[x];
            switch (layout) {
                case Layout::kGrey: p = PF_PixelFloat{1.0f, p.alpha, p.alpha, p.alpha}; break;
                case Layout::kGreyAlpha: p = PF_PixelFloat{p.red, p.alpha, p.alpha, p.alpha}; break;
                case Layout::kRGBA: p = PF_PixelFloat{p.blue, p.alpha, p.red, p.green}; break;
                case Layout::kRGB: p.alpha = 1.0f; break;
                case Layout::kRGBAndAlpha: break;
            }
            p.alpha = std::clamp(Finite(p.alpha), 0.0f, 1.0f);
            p.red = Finite(p.red);
            p.green = Finite(p.green);
            p.blue = Finite(p.blue);
            if (associated) {
                if (p.alpha > 0.0f) {
                    const float k = 1.0f / p.alpha;
                    p.red *= k;
                    p.green *= k;
                    p.blue *= k;
                } else {
                    p.red = p.green = p.blue = 0.0f;
                }
            }
        }
    });

    // Straight 8-bit samples stay exact multiples of 1/255, so an 8-bit
    // render sees the file's own bytes.
    image.from_8bit = spec.format.basetype == OIIO::TypeDesc::UINT8 && !associated;
    if (info) {
        info->format = in->format_name();
        info->is_float = spec.format.basetype == OIIO::TypeDesc::FLOAT ||
                         spec.format.basetype == OIIO::TypeDesc::HALF ||
                         spec.format.basetype == OIIO::TypeDesc::DOUBLE;
        info->channels = n;
    }
    in->close();
    return image;
}

void WriteImage(Image image, const std::string& target, const std::string& write_path,
                int depth) {
    UseAvailableCores();
    QuietLibraries quiet;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
    if (!out) throw CliError(target, WithDetail("unknown image format", OIIO::geterror()));
    const std::string format = out->format_name();
    const bool keeps_alpha = out->supports("alpha");
    const bool associated = format == "openexr" || format == "tiff";
    const int nch = keeps_alpha ? 4 : 3;

    OIIO::ImageSpec spec(image.width, image.height, nch,
                         depth == 32 ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
    if (keeps_alpha) {
        spec.alpha_channel = 3;
        if (!associated) spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (!out->open(write_path, spec))
        throw CliError(target, WithDetail("cannot write", out->geterror()));

    // The file's channel order and alpha, in place: the frame is ours, and a
    // converted copy of it would be a second frame at the run's peak.
    PF_PixelFloat* px = image.pixels.data();
    ForEachRow(image.height, [&](int y) {
        PF_PixelFloat* row = px + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x) {
            const PF_PixelFloat p = row[x];
            // Without an alpha channel the picture is what a viewer shows
            // for it: flattened on black.
            const float k = (!keeps_alpha || associated) ? p.alpha : 1.0f;
            float* o = &row[x].alpha;
            o[0] = p.red * k;
            o[1] = p.green * k;
            o[2] = p.blue * k;
            o[3] = p.alpha;  // past the channels written when there is no alpha
        }
    });
    // One call for the frame: the library encodes many blocks at once on its
    // threads instead of a few rows at a time.
    const OIIO::stride_t xstride = sizeof(PF_PixelFloat);
    if (!out->write_image(OIIO::TypeDesc::FLOAT, px, xstride, xstride * image.width))
        throw CliError(target, WithDetail("cannot write", out->geterror()));
    if (!out->close()) throw CliError(target, WithDetail("cannot write", out->geterror()));
}

bool IsImageFormatName(const std::string& path, std::string* why) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out) {
        if (why) *why = WithDetail("unknown image format", OIIO::geterror());
        return false;
    }
    return true;
}

int DefaultDepthFor(const std::string& target) {
    const std::string ext = LowerExtension(target);
    return (ext == ".exr" || ext == ".sxr" || ext == ".mxr" || ext == ".hdr" || ext == ".pfm") ? 32
                                                                                               : 8;
}

}  // namespace velmora_cli
