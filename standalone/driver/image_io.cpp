#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Imath/half.h>
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "driver_error.h"
#include "console.h"
#include "icc_profile.h"
#include "image_file.h"
#include "image_ops.h"
#include "in_place_waves.h"
#include "jpeg_damage.h"
#include "jpeg_segments.h"
#include "photoshop_sections.h"
#include "number_ranges.h"
#include "readable_file.h"
#include "standin/user_text.h"
#include "usable_samples.h"
#include "usable_cores.h"

namespace velmora_driver {

using standin::Lower;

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
    return Lower(fs::path(path).extension().string());
}

// The formats whose files hold colour multiplied by alpha, as oiiotool
// writes them: all but those whose writers store straight colour (and take
// it as it is, marked so). OpenImageIO's other writers store the colour
// they are given, which in its pipeline (oiiotool's) is associated: DPX,
// SGI, IFF, RLA, BMP, ICO, FITS, GIF, HEIF and JPEG 2000.
bool StoresAssociatedAlpha(const std::string& format) { return format != "png" && format != "targa"; }

// The image library sizes its thread pools by the machine's cores; a render
// confined to some of them (taskset, a farm's cpuset) would run more threads
// than it has cores. Its pool is made the first time it is needed, with
// OPENIMAGEIO_THREADS threads or else one per core of the machine, and a
// smaller size later only stops the threads it drops: they stay unjoined
// until the process ends normally, and one that ends at once (an interrupt,
// serve stopped while reading) leaves them so, which ThreadSanitizer reports.
// So the first size asked for is the one the pool is made with, unless the
// user set the variable.
void SizeImageThreads(int threads) {
    static std::once_flag once;
    std::call_once(once, [threads] {
        // Before the pool exists, from the first thread that reads or
        // writes an image; the command's other threads do not read the
        // environment.
        setenv("OPENIMAGEIO_THREADS", std::to_string(threads).c_str(), 0);
        OIIO::attribute("threads", threads);
        OIIO::attribute("exr_threads", threads);
    });
}

void UseAvailableCores() { SizeImageThreads(UsableCores()); }

// Attributes that describe how the file held its pixels rather than the
// picture; a file written anew encodes its pixels its own way.
bool DescribesEncoding(const std::string& name) {
    static const char* const kNames[] = {"compression",
                                         "Compression",
                                         "oiio:BitsPerSample",
                                         "oiio:UnassociatedAlpha",
                                         "oiio:subimages",
                                         "planarconfig",
                                         "Software",
                                         "Exif:ImageHistory",
                                         "Exif:PixelXDimension",
                                         "Exif:PixelYDimension",
                                         "dpx:Packing",
                                         "dpx:Encoding",
                                         "dpx:EndOfLinePadding",
                                         "dpx:EndOfImagePadding"};
    static const char* const kPrefixes[] = {"openexr:", "tiff:", "png:", "jpeg:", "thumbnail_"};
    for (const char* n : kNames)
        if (name == n) return true;
    for (const char* p : kPrefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

SampleType SampleTypeOf(OIIO::TypeDesc t) {
    switch (t.basetype) {
    case OIIO::TypeDesc::HALF: return SampleType::kHalf;
    case OIIO::TypeDesc::FLOAT:
    case OIIO::TypeDesc::DOUBLE: return SampleType::kFloat;
    default: return SampleType::kUnset;
    }
}

// half when every channel read is half, float when any is float.
SampleType FloatSampleType(const OIIO::ImageSpec& spec, int alpha) {
    const int colour = std::min(spec.nchannels, 3);
    SampleType type = SampleType::kUnset;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (c >= colour && c != alpha) continue;
        const SampleType t = SampleTypeOf(spec.channelformat(c));
        if (t == SampleType::kUnset) return SampleType::kUnset;
        if (type != SampleType::kFloat) type = t;
    }
    return type;
}

// The sample types of the formats that hold fewer than every one, by the
// image library's format names; a format not listed takes any.
struct HeldTypes {
    const char* format;
    const char* words;  // as -d names them, for messages
    std::vector<SampleType> types;
};
const std::vector<HeldTypes>& FormatsWithFewTypes() {
    static const std::vector<HeldTypes> kFormats = {
        {"png", "uint8 or uint16", {SampleType::kUint8, SampleType::kUint16}},
        {"jpeg", "uint8", {SampleType::kUint8}},
        {"openexr", "half or float", {SampleType::kHalf, SampleType::kFloat}},
        {"dpx", "uint8 or uint16", {SampleType::kUint8, SampleType::kUint16}},
        {"targa", "uint8", {SampleType::kUint8}},
        {"bmp", "uint8", {SampleType::kUint8}},
        {"gif", "uint8", {SampleType::kUint8}},
        {"webp", "uint8", {SampleType::kUint8}},
        {"hdr", "float", {SampleType::kFloat}},
        // Their writers store half as float (FITS) or uint16 (RLA).
        {"fits",
         "uint8, uint16 or float",
         {SampleType::kUint8, SampleType::kUint16, SampleType::kFloat}},
        {"rla",
         "uint8, uint16 or float",
         {SampleType::kUint8, SampleType::kUint16, SampleType::kFloat}},
        {"pnm", "uint8 or uint16", {SampleType::kUint8, SampleType::kUint16}},
        {"sgi", "uint8 or uint16", {SampleType::kUint8, SampleType::kUint16}},
    };
    return kFormats;
}

const HeldTypes* HeldTypesOf(const std::string& format_name) {
    for (const HeldTypes& h : FormatsWithFewTypes())
        if (format_name == h.format) return &h;
    return nullptr;
}

bool Holds(const std::string& format_name, SampleType type) {
    if (type == SampleType::kUnset) return false;
    const HeldTypes* held = HeldTypesOf(format_name);
    return !held || std::find(held->types.begin(), held->types.end(), type) != held->types.end();
}

// The samples asked of the writer: -d's, else the foreground's where the
// format holds it, else the render depth's.
// A float render goes to a DPX file in 10 bits, as DPX files out of a float
// pipeline (a grade, a film-out) are: a float DPX is rare, and many DPX
// readers take only integers.
bool TenBitDpx(const std::string& format_name, const OutputFormat& format) {
    return format.sample_type == SampleType::kUnset && !Holds(format_name, format.foreground_type) &&
           format.depth == 32 && format_name == "dpx";
}

SampleType ChosenSampleType(const std::string& format_name, const OutputFormat& format) {
    SampleType type = format.sample_type;
    if (type == SampleType::kUnset && Holds(format_name, format.foreground_type))
        type = format.foreground_type;
    const bool ten_bit = TenBitDpx(format_name, format);
    if (type == SampleType::kUnset)
        type = format.depth == 32 && !ten_bit ? SampleType::kFloat
               : ten_bit                      ? SampleType::kUint16
                                              : SampleType::kUint8;
    return type;
}

// The image library's name for the format of `target`'s name; empty when it
// knows none.
std::string FormatNameOf(const std::string& target) {
    QuietLibraries quiet;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
    return out ? out->format_name() : "";
}

OIIO::TypeDesc TypeDescOf(SampleType t) {
    switch (t) {
    case SampleType::kUint8: return OIIO::TypeDesc::UINT8;
    case SampleType::kUint16: return OIIO::TypeDesc::UINT16;
    case SampleType::kHalf: return OIIO::TypeDesc::HALF;
    case SampleType::kFloat:
    case SampleType::kUnset: break;
    }
    return OIIO::TypeDesc::FLOAT;
}

// The compressions OpenEXR knows; OpenImageIO silently writes its default
// for any other name, which a typing error should not come to.
void CheckExrCompression(const std::string& compression, const std::string& target) {
    static const char* const kNames[] = {"none",  "rle", "zip",  "zips", "piz",
                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};
    const std::string name = compression.substr(0, compression.find(':'));
    for (const char* n : kNames)
        if (name == n) return;
    throw UsageError("--compression",
                     "'" + compression + "' is not an EXR compression (" + target +
                         "): none, rle, zip, zips, piz, pxr24, b44, b44a, dwaa, dwab");
}

}  // namespace

SampleType ParseSampleType(const std::string& text, const std::string& option) {
    if (text == "uint8") return SampleType::kUint8;
    if (text == "uint16") return SampleType::kUint16;
    if (text == "half") return SampleType::kHalf;
    if (text == "float") return SampleType::kFloat;
    throw UsageError(option, "expected uint8, uint16, half or float, got '" + text + "'");
}

void UseImageThreads(int threads) {
    SizeImageThreads(threads);  // once, so that it does not undo this later
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

namespace {

void CheckImageSize(const std::string& path, long long w, long long h) {
    // The bound that refuses it is the one named.
    const std::string size = "image too large (" + std::to_string(w) + "x" + std::to_string(h);
    if (w > kMaxImageSide || h > kMaxImageSide)
        throw DriverError(path,
                          size + "; at most " + std::to_string(kMaxImageSide) + " pixels a side)");
    if (w * h > kMaxImagePixels)
        throw DriverError(
            path, size + "; at most " + std::to_string(kMaxImagePixels >> 20) + " megapixels)");
}

// The size a header declares, read before the image library opens the file,
// for formats whose reader allocates the whole picture when it opens it
// (GIF's: 30 bytes that declare 20000x20000 take 1.7 GB).
void CheckDeclaredSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char head[10] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return;
    if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
        CheckImageSize(path, head[6] | head[7] << 8, head[8] | head[9] << 8);
}

// The channels of a file as the read lays them into the host's pixels.
enum class ChannelLayout { kGrey, kGreyAlpha, kRGBA, kRGB, kRGBAndAlpha };

// What a file's header says the read is to do, settled before any pixel
// memory is allocated.
struct ReadPlan {
    // The display window in file coordinates: the picture. Files without
    // one have their pixels as it.
    int fx0 = 0, fy0 = 0, width = 0, height = 0;
    // The data window's columns, and the data that lies in the display
    // window.
    long dx0 = 0, dx1 = 0;
    long ox0 = 0, ox1 = 0, oy0 = 0, oy1 = 0;
    bool any_data = false;
    bool covered = false;  // the data fills the display window
    int channels = 0;
    int alpha = -1;  // the alpha channel; -1: none
    bool grey = false;
    ChannelLayout layout = ChannelLayout::kRGB;
    bool associated = false;  // colour stored multiplied by alpha
    // A tile's height, rounded up to a row; 0 for a scanline file.
    int tile_rows = 0;
};

// The file's checks on the way in: a regular file this process may read,
// with something in it.
void CheckReadable(const std::string& path) {
    if (CheckReadableFile(path, "an image") == 0) throw DriverError(path, "empty file");
}

std::unique_ptr<OIIO::ImageInput> OpenImage(const std::string& path) {
    // Straight colour is what the worlds hold; ask the reader not to
    // associate alpha for formats that store it straight (PNG, some TIFFs).
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in;
    try {
        in = OIIO::ImageInput::open(path, &config);
    } catch (const std::bad_alloc&) {
        throw DriverError(path, "not a readable image (out of memory opening it)");
    } catch (const std::exception& e) {
        // The library's own containers refusing a size the header declares.
        throw DriverError(path, WithDetail("not a readable image", e.what()));
    }
    if (!in) throw DriverError(path, WithDetail("not a readable image", OIIO::geterror()));
    return in;
}

// The read `spec` asks for; a file the command does not take is refused
// naming `path`.
ReadPlan PlanRead(const std::string& path, const OIIO::ImageSpec& spec) {
    if (spec.deep) throw DriverError(path, "deep images are not supported");
    if (spec.depth > 1) throw DriverError(path, "volume images are not supported");
    ReadPlan plan;
    const bool has_display = spec.full_width > 0 && spec.full_height > 0;
    plan.fx0 = has_display ? spec.full_x : spec.x;
    plan.fy0 = has_display ? spec.full_y : spec.y;
    plan.width = has_display ? spec.full_width : spec.width;
    plan.height = has_display ? spec.full_height : spec.height;
    for (const auto& [w, h] :
         {std::pair<int, int>{spec.width, spec.height}, {plan.width, plan.height}}) {
        if (w <= 0 || h <= 0)
            throw DriverError(
                path, "image has no pixels (" + std::to_string(w) + "x" + std::to_string(h) + ")");
        CheckImageSize(path, w, h);
    }
    const int n = plan.channels = spec.nchannels;
    if (n <= 0) throw DriverError(path, "image has no channels");

    int alpha = spec.alpha_channel;
    if (alpha < 0 && (n == 2 || n == 4)) alpha = n - 1;  // grey+alpha, RGBA by position
    if (alpha >= n) alpha = -1;
    const bool grey = n < 3;
    if (!grey && alpha >= 0 && alpha < 3)
        throw DriverError(path, "unsupported channel layout (alpha before colour)");
    if (grey && alpha == 0) throw DriverError(path, "unsupported channel layout (alpha only)");
    plan.alpha = alpha;
    plan.grey = grey;

    plan.dx0 = spec.x;
    plan.dx1 = long(spec.x) + spec.width;
    plan.ox0 = std::max<long>(plan.dx0, plan.fx0);
    plan.ox1 = std::min<long>(plan.dx1, long(plan.fx0) + plan.width);
    plan.oy0 = std::max<long>(spec.y, plan.fy0);
    plan.oy1 = std::min<long>(long(spec.y) + spec.height, long(plan.fy0) + plan.height);
    plan.any_data = plan.ox0 < plan.ox1 && plan.oy0 < plan.oy1;
    plan.covered = plan.any_data && plan.ox0 == plan.fx0 && plan.ox1 == long(plan.fx0) + plan.width &&
                   plan.oy0 == plan.fy0 && plan.oy1 == long(plan.fy0) + plan.height;
    plan.tile_rows = spec.tile_width > 0 ? std::max(1, spec.tile_height) : 0;

    if (grey) {
        // Grey (and grey+alpha) land in alpha (and red), then spread out.
        plan.layout = alpha == 1 ? ChannelLayout::kGreyAlpha : ChannelLayout::kGrey;
    } else if (alpha == 3) {
        // RGBA in one read, then rotated into the host's ARGB order.
        plan.layout = ChannelLayout::kRGBA;
    } else if (alpha > 3) {
        plan.layout = ChannelLayout::kRGBAndAlpha;
    }
    plan.associated = alpha >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    return plan;
}

// The picture's pixels as `plan` lays them out, straight colour in the
// host's order. Throws DriverError naming `path` when the file cannot give them.
Image ReadPlanned(OIIO::ImageInput& in, const std::string& path, const ReadPlan& plan,
                  const std::atomic<bool>* stop) {
    const OIIO::ImageSpec& spec = in.spec();
    const int fx0 = plan.fx0, fy0 = plan.fy0, width = plan.width, height = plan.height;
    const long dx0 = plan.dx0, dx1 = plan.dx1;
    const long ox0 = plan.ox0, ox1 = plan.ox1, oy0 = plan.oy0, oy1 = plan.oy1;
    const int n = plan.channels, alpha = plan.alpha, tile_rows = plan.tile_rows;
    const bool grey = plan.grey, any_data = plan.any_data, associated = plan.associated;
    const ChannelLayout layout = plan.layout;
    // Outside the data the picture is transparent.
    Image image = plan.covered ? Image::Uninitialised(width, height) : Image(width, height);
    PF_PixelFloat* px = image.pixels.data();
    constexpr OIIO::stride_t kPixel = sizeof(PF_PixelFloat);
    const OIIO::stride_t row_bytes = kPixel * width;

    // Rows [ybegin, yend) of the data window, whole, in file order. A tiled
    // file is read by its tiles: its rows must start on a tile's edge and
    // end on one or at the data's end (the library's scanline reader divides
    // by a tiled file's absent strip size).
    auto read_band = [&](long ybegin, long yend, int chbegin, int chend, OIIO::TypeDesc type,
                         void* to, OIIO::stride_t xstride, OIIO::stride_t ystride) {
        const bool ok = tile_rows ? in.read_tiles(0, 0, spec.x, spec.x + spec.width, int(ybegin),
                                                  int(yend), spec.z, spec.z + std::max(1, spec.depth),
                                                  chbegin, chend, type, to, xstride, ystride)
                                  : in.read_scanlines(0, 0, int(ybegin), int(yend), spec.z, chbegin,
                                                      chend, type, to, xstride, ystride);
        if (!ok) throw DriverError(path, WithDetail("cannot read pixels", in.geterror()));
    };
    // A read that may be stopped goes by bands of whole tiles, and of
    // scanlines as many as the largest chunk an EXR file keeps together.
    const long stop_band = tile_rows ? (255 / tile_rows + 1) * long(tile_rows) : 256;
    auto read_rows = [&](long ybegin, long yend, int chbegin, int chend, OIIO::TypeDesc type,
                         void* to, OIIO::stride_t xstride, OIIO::stride_t ystride) {
        if (!stop) return read_band(ybegin, yend, chbegin, chend, type, to, xstride, ystride);
        for (long y = ybegin; y < yend; y += stop_band) {
            if (stop->load()) throw ReadStopped();
            read_band(y, std::min(yend, y + stop_band), chbegin, chend, type,
                      static_cast<char*>(to) + (y - ybegin) * ystride, xstride, ystride);
        }
    };
    // Channels [chbegin, chend) into each pixel from `field` on. Whole rows
    // that fit the picture go in one call, so that the library decodes its
    // blocks on all of its threads; converting samples to float goes through
    // a buffer the library keeps to 16 MB, never a second frame. Rows wider
    // than the picture (overscan), and tiles that reach past it, pass
    // through a buffer of bands.
    auto read = [&](int chbegin, int chend, float PF_PixelFloat::*field) {
        const size_t offset =
            size_t(reinterpret_cast<char*>(&(px[0].*field)) - reinterpret_cast<char*>(px));
        const bool rows_fit = dx0 >= fx0 && dx1 <= long(fx0) + width;
        const bool tiles_fit = oy0 == spec.y && oy1 == long(spec.y) + spec.height;
        if (rows_fit && (!tile_rows || tiles_fit)) {
            char* first = reinterpret_cast<char*>(&image.At(int(dx0 - fx0), int(oy0 - fy0)));
            read_rows(oy0, oy1, chbegin, chend, OIIO::TypeDesc::FLOAT, first + offset, kPixel,
                      row_bytes);
            return;
        }
        int band = std::max(1, int((size_t(16) << 20) / (kPixel * size_t(spec.width))));
        long first_row = oy0;
        if (tile_rows) {
            band = std::max(1, band / tile_rows) * tile_rows;
            first_row = spec.y + (oy0 - spec.y) / tile_rows * tile_rows;
        }
        std::vector<PF_PixelFloat> rows(size_t(band) * size_t(spec.width));
        const int nch = chend - chbegin;
        for (long y = first_row; y < oy1; y += band) {
            const long yend = std::min<long>(long(spec.y) + spec.height, y + band);
            read_rows(y, yend, chbegin, chend, OIIO::TypeDesc::FLOAT,
                      reinterpret_cast<char*>(rows.data()) + offset, kPixel, kPixel * spec.width);
            for (long r = std::max(y, oy0); r < std::min(yend, oy1); ++r)
                for (long x = ox0; x < ox1; ++x) {
                    const float* from =
                        &(rows[size_t(r - y) * size_t(spec.width) + size_t(x - dx0)].*field);
                    float* to = &(image.At(int(x - fx0), int(r - fy0)).*field);
                    std::copy(from, from + nch, to);
                }
        }
    };
    // Half samples of a whole frame (EXR plates mostly) are read packed into
    // the end of the frame's own memory and widened in place: no buffer of
    // the library's, whose fresh pages would be cleared for every frame. Only
    // a data window that is the display window fits there: overscan holds
    // more samples than the frame has room for.
    const size_t packed = size_t(n) * sizeof(Imath::half);
    const bool data_is_display = spec.x == fx0 && spec.y == fy0 && spec.width == width &&
                                 spec.height == height;
    if (data_is_display && spec.channelformats.empty() && spec.format == OIIO::TypeDesc::HALF &&
        packed <= sizeof(PF_PixelFloat)) {
        const size_t count = image.pixels.size();
        char* base = reinterpret_cast<char*>(px) + (sizeof(PF_PixelFloat) - packed) * count;
        read_rows(spec.y, long(spec.y) + spec.height, 0, n, OIIO::TypeDesc::HALF, base,
                  OIIO::stride_t(packed), OIIO::stride_t(packed) * width);
        const int colour[3] = {0, grey ? 0 : 1, grey ? 0 : 2};
        const int alpha_at = layout == ChannelLayout::kGreyAlpha ? 1 : alpha;
        InPlaceWaves(
            count,
            [&](size_t a) { return ExpandingWaveEnd(a, count, packed, sizeof(PF_PixelFloat)); },
            [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    Imath::half h[8];
                    std::memcpy(h, base + packed * i, packed);
                    PF_PixelFloat p{alpha_at >= 0 ? float(h[alpha_at]) : 1.0f, float(h[colour[0]]),
                                    float(h[colour[1]]), float(h[colour[2]])};
                    MakeUsable(p, associated);
                    px[i] = p;
                }
            });
    } else {
        if (any_data) {
            switch (layout) {
            case ChannelLayout::kGrey: read(0, 1, &PF_PixelFloat::alpha); break;
            case ChannelLayout::kGreyAlpha: read(0, 2, &PF_PixelFloat::alpha); break;
            case ChannelLayout::kRGBA: read(0, 4, &PF_PixelFloat::alpha); break;
            case ChannelLayout::kRGB: read(0, 3, &PF_PixelFloat::red); break;
            case ChannelLayout::kRGBAndAlpha:
                read(0, 3, &PF_PixelFloat::red);
                read(alpha, alpha + 1, &PF_PixelFloat::alpha);
                break;
            }
        }
        const int x0 = int(ox0 - fx0), x1 = int(ox1 - fx0);
        ForEachRow(any_data ? int(oy1 - oy0) : 0, [&](int r) {
            PF_PixelFloat* row = px + size_t(oy0 - fy0 + r) * size_t(width);
            for (int x = x0; x < x1; ++x) {
                PF_PixelFloat& p = row[x];
                switch (layout) {
                case ChannelLayout::kGrey: p = PF_PixelFloat{1.0f, p.alpha, p.alpha, p.alpha}; break;
                case ChannelLayout::kGreyAlpha:
                    p = PF_PixelFloat{p.red, p.alpha, p.alpha, p.alpha};
                    break;
                case ChannelLayout::kRGBA: p = PF_PixelFloat{p.blue, p.alpha, p.red, p.green}; break;
                case ChannelLayout::kRGB: p.alpha = 1.0f; break;
                case ChannelLayout::kRGBAndAlpha: break;
                }
                MakeUsable(p, associated);
            }
        });
    }

    // Straight 8-bit samples stay exact multiples of 1/255, so an 8-bit
    // render sees the file's own bytes.
    image.from_8bit = spec.format.basetype == OIIO::TypeDesc::UINT8 && !associated;
    return image;
}

// What the file says about itself beyond its pixels.
ImageInfo DescribeFile(const OIIO::ImageInput& in, const ReadPlan& plan) {
    const OIIO::ImageSpec& spec = in.spec();
    ImageInfo info;
    info.format = in.format_name();
    info.is_float = spec.format.basetype == OIIO::TypeDesc::FLOAT ||
                    spec.format.basetype == OIIO::TypeDesc::HALF ||
                    spec.format.basetype == OIIO::TypeDesc::DOUBLE;
    info.channels = plan.channels;
    info.sample_type = FloatSampleType(spec, plan.alpha);
    info.bits_per_sample = spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size()) * 8);
    info.origin_x = plan.fx0;
    info.origin_y = plan.fy0;
    for (const OIIO::ParamValue& p : spec.extra_attribs)
        if (!DescribesEncoding(p.name().string())) info.metadata.push_back(p);
    return info;
}

}  // namespace

Image ReadImage(const std::string& path, ImageInfo* info, const std::atomic<bool>* stop) {
    CheckReadable(path);
    CheckDeclaredSize(path);
    CheckEmbeddedIccProfiles(path);
    CheckJpegPhotoshopSegments(path);
    CheckPhotoshopSections(path);
    UseAvailableCores();
    QuietLibraries quiet;
    std::unique_ptr<OIIO::ImageInput> in = OpenImage(path);
    // What the header's reading left to say; a decoder's complaints from
    // here on are about the pixels. A progressive JPEG's pixels are all
    // decoded by then.
    const std::string opening = in->geterror();
    if (std::string(in->format_name()) == "jpeg") {
        const std::string damage = JpegDataDamage(opening);
        if (!damage.empty()) throw DriverError(path, WithDetail("damaged or incomplete", damage));
    }
    const ReadPlan plan = PlanRead(path, in->spec());
    Image image = ReadPlanned(*in, path, plan, stop);
    if (info) *info = DescribeFile(*in, plan);
    // Decoders that meet a file cut short or damaged in its pixels (JPEG's,
    // TIFF's) fill in what is missing, grey or black, say so and succeed.
    const std::string complaint = in->geterror();
    if (!complaint.empty()) throw DriverError(path, WithDetail("damaged or incomplete", complaint));
    in->close();
    return image;
}

namespace {

// A file this process created and holds open, for the image library to
// write: it never opens the file's name itself, so nothing put at the name
// meanwhile is written. The first failed call's errno is kept, the system's
// reason that the library's message leaves out ("No space left on device").
class DescriptorOutput : public OIIO::Filesystem::IOProxy {
public:
    DescriptorOutput(int fd, const std::string& name) : IOProxy(name, Write), fd_(fd) {}
    const char* proxytype() const override { return "descriptor"; }
    size_t write(const void* buf, size_t size) override {
        const size_t done = pwrite(buf, size, m_pos);
        m_pos += int64_t(done);
        return done;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done,
                                       off_t(offset) + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Failed();
                break;
            }
            done += size_t(n);
        }
        return done;
    }
    size_t read(void* buf, size_t size) override {
        const size_t done = pread(buf, size, m_pos);
        m_pos += int64_t(done);
        return done;
    }
    size_t pread(void* buf, size_t size, int64_t offset) override {
        const ssize_t n = ::pread(fd_, buf, size, off_t(offset));
        if (n < 0) Failed();
        return n < 0 ? 0 : size_t(n);
    }
    size_t size() const override {
        struct stat st {};
        return fstat(fd_, &st) == 0 ? size_t(st.st_size) : 0;
    }
    // The system's reason for the first failure; 0 when none failed.
    int failure() const { return errno_; }

private:
    void Failed() {
        if (!errno_) errno_ = errno ? errno : EIO;
    }
    int fd_;
    int errno_ = 0;
};

// The name under which the system opens the file `descriptor` holds, not
// whatever is at its own name now; empty where there is no such name (no
// /proc).
std::string NameOfDescriptor(int descriptor) {
    const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat held {
    }, named{};
    if (fstat(descriptor, &held) != 0 || stat(name.c_str(), &named) != 0) return "";
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? name : "";
}

// `e` where it is a reason a write to a file fails for, else 0.
int WriteErrorOrZero(int e) { return e == EFBIG || e == ENOSPC || e == EDQUOT || e == EIO ? e : 0; }

// Formats whose writer must read back what it wrote, which the image
// library's writers cannot through a proxy: TIFF's reads its directory back
// to link the EXIF block in, and through a proxy (whose reads return
// nothing) the EXIF block became the file's only directory, without the
// image's size.
bool ReadsBackWhileWriting(const std::string& format_name) { return format_name == "tiff"; }

// Where and how a file is written: through `descriptor` by a proxy where
// the format's writer takes one and needs no reading back, else by the
// descriptor's own name; `write_path` only where neither is possible.
struct FileTarget {
    std::string open_path;
    std::unique_ptr<DescriptorOutput> proxy;
};
FileTarget ChooseFileTarget(OIIO::ImageOutput& out, const std::string& write_path, int descriptor) {
    FileTarget t{write_path, nullptr};
    if (descriptor < 0) return t;
    if (out.supports("ioproxy") && !ReadsBackWhileWriting(out.format_name())) {
        t.proxy = std::make_unique<DescriptorOutput>(descriptor, write_path);
        out.set_ioproxy(t.proxy.get());
        return t;
    }
    const std::string name = NameOfDescriptor(descriptor);
    if (!name.empty()) t.open_path = name;
    return t;
}

// The one writer behind files and in-memory images: `proxy` null writes the
// file `write_path` (through `descriptor` when it is one), else the bytes go
// to `proxy`. Returns the header it wrote, with the format's name.
std::pair<OIIO::ImageSpec, std::string> WriteWith(Image image, const std::string& target,
                                                  const std::string& write_path,
                                                  const OutputFormat& format,
                                                  OIIO::Filesystem::IOProxy* proxy, bool fast,
                                                  int descriptor = -1) {
    UseAvailableCores();
    QuietLibraries quiet;
    // Before the writer: closing it, which its end does, still writes.
    FileTarget file{write_path, nullptr};
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target, proxy);
    if (!out) throw DriverError(target, WithDetail("unknown image format", OIIO::geterror()));
    if (!proxy) file = ChooseFileTarget(*out, write_path, descriptor);
    // The library's words, and the system's reason when it had one: the
    // proxy's, or for a writer with its own file the error the failed call
    // left, where it is one a write gives.
    auto cannot_write = [&] {
        const int left = errno;
        std::string detail = out->geterror();
        for (size_t at;
             file.open_path != write_path && (at = detail.find(file.open_path)) != std::string::npos;)
            detail.replace(at, file.open_path.size(), write_path);
        std::string why = WithDetail("cannot write", detail);
        const int system = file.proxy ? file.proxy->failure() : WriteErrorOrZero(left);
        if (system) why = "cannot write: " + std::string(std::strerror(system));
        return DriverError(target, why);
    };
    const std::string name = out->format_name();
    const bool keeps_alpha = out->supports("alpha");
    const bool associated = StoresAssociatedAlpha(name);
    const int nch = keeps_alpha ? 4 : 3;

    const SampleType type = ChosenSampleType(name, format);
    OIIO::ImageSpec spec(image.width, image.height, nch, TypeDescOf(type));
    spec.x = spec.full_x = format.origin_x;
    spec.y = spec.full_y = format.origin_y;
    if (format.metadata)
        for (const OIIO::ParamValue& p : *format.metadata) spec.extra_attribs.push_back(p);
    if (TenBitDpx(name, format)) spec.attribute("oiio:BitsPerSample", 10);
    if (keeps_alpha) {
        spec.alpha_channel = 3;
        if (!associated) spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (!format.compression.empty()) {
        if (name == "openexr") CheckExrCompression(format.compression, target);
        spec.attribute("compression", format.compression);
    }
    if (fast) {
        // Light compression and no row filters: the filters' search and
        // zlib's effort cost more than the encoding itself.
        spec.attribute("png:compressionLevel", 1);
        spec.attribute("png:filter", 8);  // PNG_FILTER_NONE
    }
    errno = 0;
    if (!out->open(file.open_path, spec)) throw cannot_write();
    // The header as the writer settled it: writers store the nearest sample
    // type they hold to the one asked.
    const OIIO::ImageSpec settled = out->spec();

    PF_PixelFloat* px = image.pixels.data();
    constexpr OIIO::stride_t kPixel = sizeof(PF_PixelFloat);
    // What a pixel's colour is multiplied by in the file: alpha where it
    // holds associated colour or no alpha at all (flattened on black, what a
    // viewer shows); a composition taken in associated colour is stored as
    // it is there, and divided back for a straight file.
    const bool multiplies = !keeps_alpha || associated;
    auto colour_scale = [&](const PF_PixelFloat& p) {
        if (!image.associated) return multiplies ? p.alpha : 1.0f;
        return multiplies ? 1.0f : (p.alpha > 0 ? 1.0f / p.alpha : 0.0f);
    };
    if (name == "openexr" && type == SampleType::kHalf) {
        // Packed into the start of the frame's own memory, so the library
        // writes the samples as they are: no conversion buffer of its own.
        constexpr size_t kPacked = 4 * sizeof(Imath::half);
        const size_t count = image.pixels.size();
        char* base = reinterpret_cast<char*>(px);
        InPlaceWaves(
            count, [&](size_t a) { return PackingWaveEnd(a, kPacked, sizeof(PF_PixelFloat)); },
            [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    const PF_PixelFloat p = px[i];
                    const float k = colour_scale(p);
                    const Imath::half h[4] = {Imath::half(p.red * k), Imath::half(p.green * k),
                                              Imath::half(p.blue * k), Imath::half(p.alpha)};
                    std::memcpy(base + kPacked * i, h, kPacked);
                }
            });
        if (!out->write_image(OIIO::TypeDesc::HALF, base, kPacked, kPacked * image.width))
            throw cannot_write();
    } else {
        // The file's channel order and alpha, in place: the frame is ours,
        // and a converted copy of it would be a second frame at the run's
        // peak.
        ForEachRow(image.height, [&](int y) {
            PF_PixelFloat* row = px + size_t(y) * size_t(image.width);
            for (int x = 0; x < image.width; ++x) {
                const PF_PixelFloat p = row[x];
                const float k = colour_scale(p);
                float* o = &row[x].alpha;
                o[0] = p.red * k;
                o[1] = p.green * k;
                o[2] = p.blue * k;
                o[3] = p.alpha;  // past the channels written when there is no alpha
            }
        });
        // One call for the frame: the library encodes many blocks at once on
        // its threads instead of a few rows at a time.
        if (!out->write_image(OIIO::TypeDesc::FLOAT, px, kPixel, kPixel * image.width))
            throw cannot_write();
    }
    // Some writers (PNG's) go on after a short write and report success.
    if (!out->close() || (file.proxy && file.proxy->failure())) throw cannot_write();
    return {settled, name};
}

// A writer may report success over a file no reader opens (OpenImageIO's
// TIFF writer did, through a proxy; its JPEG 2000 writer does for small
// frames): the file is opened again as a reader opens it, and its header
// must say what was written. Only the header: reading the pixels back would
// cost a sequence frame its decoding again, and a second frame of memory.
void CheckWrittenFile(const std::string& target, const std::string& read_path,
                      const OIIO::ImageSpec& written, const std::string& format_name) {
    auto unreadable = [&](const std::string& why) {
        return DriverError(
            target, "the file written does not read back (" + why + "); it is not put in place");
    };
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(format_name);
    OIIO::ImageSpec read;
    if (!in || !in->open(read_path, read)) {
        std::string why = OneLine(in ? in->geterror() : OIIO::geterror());
        for (size_t at; read_path != target && (at = why.find(read_path)) != std::string::npos;)
            why.replace(at, read_path.size(), target);
        throw unreadable(why.empty() ? "the image library cannot open it" : why);
    }
    auto size = [](const OIIO::ImageSpec& s) {
        return std::to_string(s.width) + "x" + std::to_string(s.height) + ", " +
               std::to_string(s.nchannels) + (s.nchannels == 1 ? " channel, " : " channels, ") +
               s.format.c_str();
    };
    // libwebp leaves out the alpha of a frame that is opaque everywhere.
    const bool alpha_left_out = format_name == "webp" && written.nchannels == 4 &&
                                read.nchannels == 3;
    if (read.width != written.width || read.height != written.height ||
        (read.nchannels != written.nchannels && !alpha_left_out) || read.format != written.format)
        throw unreadable("it reads as " + size(read) + " where " + size(written) + " was written");
    in->close();
}

}  // namespace

void WriteImage(Image image, const std::string& target, const std::string& write_path,
                const OutputFormat& format, int descriptor) {
    const auto [spec, format_name] =
        WriteWith(std::move(image), target, write_path, format, nullptr, false, descriptor);
    QuietLibraries quiet;
    const std::string read_path = descriptor >= 0 ? NameOfDescriptor(descriptor) : "";
    CheckWrittenFile(target, read_path.empty() ? write_path : read_path, spec, format_name);
}

std::vector<unsigned char> EncodeImage(Image image, const std::string& name,
                                       const OutputFormat& format, bool fast) {
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    WriteWith(std::move(image), name, name, format, &proxy, fast);
    return bytes;
}

void CheckCompression(const std::string& target, const std::string& compression) {
    if (compression.empty()) return;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
    if (out && std::string(out->format_name()) == "openexr") CheckExrCompression(compression, target);
    // "NAME:N": the library reads N with atoi, so "dwaa:1e999" would be
    // level 1 and "jpeg:nan" quality 0 without a word.
    const size_t colon = compression.find(':');
    if (colon == std::string::npos) return;
    const std::string name = compression.substr(0, colon);
    struct Level {
        const char* name;
        WholeRange range;
    };
    static const Level kLevels[] = {
        {"zip", {1, 9}},     {"zips", {1, 9}},     // zlib's levels
        {"dwaa", {1, 1000}}, {"dwab", {1, 1000}},  // OpenEXR's DWA level, 45 by default
        {"jpeg", {1, 100}},  {"heic", {1, 100}},  {"avif", {1, 100}},  // qualities
    };
    for (const Level& level : kLevels)
        if (name == level.name) {
            ParseWhole("--compression", compression.substr(colon + 1), level.range);
            return;
        }
    throw UsageError("--compression",
                     "'" + name + "' takes no level or quality, got '" + compression + "'");
}

bool WritesIntegerSamples(const std::string& target, const OutputFormat& format) {
    const std::string name = FormatNameOf(target);
    const SampleType type = ChosenSampleType(name, format);
    auto integer = [](SampleType t) { return t == SampleType::kUint8 || t == SampleType::kUint16; };
    if (Holds(name, type)) return integer(type);
    // The format stores what it holds instead; integers unless it holds floats.
    const HeldTypes* held = HeldTypesOf(name);
    return held && std::all_of(held->types.begin(), held->types.end(), integer);
}

std::string AlphaLostBy(const std::string& target) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
    if (!out || out->supports("alpha")) return "";
    std::string name = out->format_name();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name;
}

AlphaConvention AlphaConventionFor(const std::string& target) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
    return out && StoresAssociatedAlpha(out->format_name()) ? AlphaConvention::kAssociated
                                                            : AlphaConvention::kStraight;
}

bool IsImageFormatName(const std::string& path, std::string* why) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out) {
        if (why) *why = WithDetail("unknown image format", OIIO::geterror());
        return false;
    }
    // The image library's formats that are no file: "null" discards the
    // pixels, "term" prints them to the terminal.
    const std::string name = out->format_name();
    if (name == "null" || name == "term") {
        if (why)
            *why = "writes no image file (OpenImageIO's \"" + name + "\" format " +
                   (name == "null" ? "discards the pixels" : "prints to the terminal") + ")";
        return false;
    }
    return true;
}

SampleType StoredSampleType(const ImageInfo& info) {
    if (info.sample_type != SampleType::kUnset) return info.sample_type;
    return info.bits_per_sample > 8 ? SampleType::kUint16 : SampleType::kUint8;
}

std::string SampleTypesHeldBy(const std::string& target) {
    const HeldTypes* held = HeldTypesOf(FormatNameOf(target));
    return held ? held->words : "";
}

void CheckSampleType(const std::string& target, SampleType type) {
    const std::string name = FormatNameOf(target);
    if (type == SampleType::kUnset || Holds(name, type)) return;
    static const char* const kNames[] = {"", "uint8", "uint16", "half", "float"};
    std::string format = name == "openexr" ? "EXR" : name;
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    throw UsageError("-d", format + " files hold " + HeldTypesOf(name)->words + ", not " +
                               kNames[int(type)] + " (" + target + ")");
}

int DefaultDepthFor(const std::string& target) {
    const std::string ext = LowerExtension(target);
    for (const char* float_format : {".exr", ".sxr", ".mxr", ".hdr", ".rgbe", ".pfm"})
        if (ext == float_format) return 32;
    return 8;
}

int DefaultDepthFor(const std::string& target, const ImageInfo& foreground,
                    const ImageInfo& background) {
    if (foreground.bits_per_sample > 8 || background.bits_per_sample > 8) return 32;
    return DefaultDepthFor(target);
}

}  // namespace velmora_driver
