// Every output format the command writes, from each kind of input: the file
// reads back with OpenImageIO, and with Pillow and ImageMagick where each
// reads the format, and holds what oiiotool writes of the same frame in the same
// sample type, within that type's precision. The frame oiiotool writes is
// the command's own render of it into a float EXR, so that the formats'
// conventions (associated or straight colour, flattening where there is no
// alpha, the range of integer samples) are what is compared; colour is left
// as the files hold it (--raw), the colour spaces' conversions being
// another table's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/image_readers.h"
#include "support/needs.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The inputs a user brings: tiny, made here with oiiotool.
struct Input {
    const char* name;
    bool eight_bit;  // an 8-bit file: the render is 8-bit unless the output is a float format
};
const Input kInputs[] = {
    {"png", true},            // straight RGBA, with transparent and half-covered parts
    {"jpeg_exif_icc", true},  // opaque RGB carrying EXIF and an ICC profile
    {"exr_camera", false},    // half RGBA carrying a camera's metadata
    {"tiff16", false},        // 16-bit RGBA
};

// An output: its extension and -d, empty for the command's default.
struct Output {
    std::string ext, datatype;
};

// The outputs every input goes to; every other extension the command takes
// is added with its default samples.
const std::vector<Output>& MainOutputs() {
    static const std::vector<Output> kOutputs = {
        {"tif", ""},      {"tiff", ""},      {"tif", "uint16"}, {"exr", "half"},
        {"exr", "float"}, {"png", "uint8"},  {"png", "uint16"}, {"jpg", ""},
        {"dpx", ""},      {"dpx", "uint16"}, {"tga", ""},
    };
    return kOutputs;
}

// Names OpenImageIO writes that are not image files; the command refuses them.
const std::set<std::string> kNotFiles = {"null", "nul", "term"};

// Every extension OpenImageIO has a writer for, by its list of formats;
// `first_only`: the first of each format's, the others being the same
// writer under another name.
std::vector<std::string> WrittenExtensions(bool first_only) {
    std::vector<std::string> exts;
    const std::string list = OIIO::get_string_attribute("extension_list");
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(';', at), list.size());
        const std::string entry = list.substr(at, end - at);
        at = end + 1;
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const std::string extensions = entry.substr(colon + 1);
        for (size_t e = 0; e < extensions.size();) {
            const size_t comma = std::min(extensions.find(',', e), extensions.size());
            const std::string ext = extensions.substr(e, comma - e);
            e = comma + 1;
            if (OIIO::ImageOutput::create("x." + ext)) exts.push_back(ext);
            (void)OIIO::geterror();
            if (first_only) break;
        }
    }
    return exts;
}

// The formats Pillow reads, by OpenImageIO's names.
const std::set<std::string> kPillowReads = {"tiff", "png", "jpeg", "targa", "bmp",     "gif",
                                            "ico",  "pnm", "sgi",  "webp",  "jpeg2000"};
// The formats Debian's ImageMagick 6 reads without its extra delegates (so
// no EXR), by OpenImageIO's names. Not FITS or RLA, whose files from
// OpenImageIO (oiiotool's too) it does not decode, nor HEIF, which it reads
// as YCbCr without the alpha. A Targa file has no signature: ImageMagick
// knows one only by the name .tga.
const std::set<std::string> kImageMagickReads = {"tiff", "png", "jpeg",    "dpx", "targa",
                                                 "bmp",  "sgi", "pnm",     "gif", "webp",
                                                 "ico",  "hdr", "jpeg2000"};
// The formats whose files hold straight colour by their definition.
const std::set<std::string> kStraight = {"png", "targa"};
// Lossy encoders: two encodings of frames a step apart differ by more.
const std::set<std::string> kLossy = {"jpeg", "webp", "heif", "jpeg2000"};

// How far a sample of `type` may be from another encoding of the same value.
double Precision(const LibraryImage& image) {
    if (kLossy.count(image.format)) return 4.0 / 255;
    if (image.format == "gif") return 2.0 / 255;  // its palette is chosen from the frame
    if (image.format == "hdr") return 1.5 / 128;  // 8 bits of mantissa, samples up to 1.5
    switch (image.type.basetype) {
    case OIIO::TypeDesc::UINT8: return 1.0 / 255 + 1e-6;
    case OIIO::TypeDesc::UINT16:
        // A 10-bit DPX reads as uint16.
        return image.format == "dpx" ? 1.0 / 1023 + 1e-6 : 2.0 / 65535;
    case OIIO::TypeDesc::HALF: return 2e-3;
    default: return 1e-5;
    }
}

// oiiotool's -d name for what a file holds.
std::string DatatypeOf(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return "";
    const int bits = in->spec().get_int_attribute("oiio:BitsPerSample", 0);
    if (in->format_name() == std::string("dpx") && bits == 10) return "uint10";
    return in->spec().format.c_str();
}

class CliOutputFormatsTest : public ::testing::TestWithParam<Input> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const std::string d = dir_->path();
        auto run = [&](const std::string& program, const std::vector<std::string>& args) {
            const RunResult r = RunProgram(program, args, d);
            if (r.code != 0) made_ += program + " failed: " + r.err + "\n";
        };
        const std::string gradient =
            "fill:topleft=1,0.2,0,1:topright=0,1,0.4,0.5:bottomleft=0.1,0,1,0:bottomright=1,1,1,1";
        run("oiiotool", {"--pattern", gradient, "64x48", "4", "-d", "uint8", "-o", d + "/png.png"});
        run("oiiotool", {"--pattern", "fill:top=0.2,0.4,0.9:bottom=0.9,0.6,0.1", "64x48", "3", "-d",
                         "uint8", "-o", d + "/background.png"});
        // An ICC profile as cameras and editors embed it: Little CMS's sRGB.
        run(VELMORA_SYSTEM_PYTHON,
            {"-c",
             "import sys; from PIL import ImageCms; open(sys.argv[1], 'wb').write("
             "ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())",
             d + "/srgb.icc"});
        run("oiiotool", {"--pattern",
                         "fill:left=0.8,0.3,0.2:right=0.1,0.5,0.7",
                         "64x48",
                         "3",
                         "--attrib",
                         "Make",
                         "Velmora Camera",
                         "--attrib",
                         "Model",
                         "LW-1",
                         "--attrib:type=float",
                         "Exif:FNumber",
                         "2.8",
                         "--attrib:type=float",
                         "Exif:ExposureTime",
                         "0.01",
                         "--attrib:type=int",
                         "Exif:PhotographicSensitivity",
                         "400",
                         "--iccread",
                         d + "/srgb.icc",
                         "-d",
                         "uint8",
                         "-o",
                         d + "/jpeg_exif_icc.jpg"});
        run("oiiotool", {"--pattern",
                         gradient,
                         "64x48",
                         "4",
                         "--mulc",
                         "1.5,1.5,1.5,1",
                         "--premult",
                         "--attrib",
                         "Make",
                         "Velmora Camera",
                         "--attrib",
                         "Model",
                         "LW-1",
                         "--attrib:type=float",
                         "Exif:FNumber",
                         "2.8",
                         "--attrib:type=float",
                         "Exif:FocalLength",
                         "35",
                         "--attrib",
                         "Exif:DateTimeOriginal",
                         "2026:12:24 18:00:00",
                         "--attrib",
                         "oiio:ColorSpace",
                         "Linear",
                         "-d",
                         "half",
                         "-o",
                         d + "/exr_camera.exr"});
        run("oiiotool",
            {"--pattern", gradient, "64x48", "4", "-d", "uint16", "-o", d + "/tiff16.tif"});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string InputFile(const Input& input) {
        for (const char* ext : {".png", ".jpg", ".exr", ".tif"})
            if (fs::exists(dir_->path() + "/" + input.name + ext))
                return dir_->path() + "/" + input.name + ext;
        return "";
    }

    static std::unique_ptr<TempDir> dir_;
    static std::string made_;  // what went wrong making the inputs
};
std::unique_ptr<TempDir> CliOutputFormatsTest::dir_;
std::string CliOutputFormatsTest::made_;

TEST_P(CliOutputFormatsTest, EveryOutputReadsBackAsOiiotoolWritesTheFrame) {
    VELMORA_NEEDS(RunProgram("oiiotool", {"--version"}, dir_->path()).code == 0,
                  "oiiotool is not installed (scripts/install-deps.sh installs it)");
    VELMORA_NEEDS(ImageMagickInstalled(),
                  "Debian's ImageMagick is not installed "
                  "(scripts/install-deps.sh installs imagemagick)");
    ASSERT_EQ(made_, "");
    const Input& input = GetParam();
    const std::string d = dir_->path() + "/" + input.name + "-out";
    fs::create_directories(d);
    const std::string fg = InputFile(input), bg = dir_->path() + "/background.png";
    ASSERT_NE(fg, "");

    std::vector<Output> outputs = MainOutputs();
    std::set<std::string> listed;
    for (const Output& o : outputs) listed.insert(o.ext);
    // Each extension from the PNG; the other inputs to each writer once.
    const bool every_name = std::string(input.name) == "png";
    for (const std::string& ext : WrittenExtensions(!every_name))
        if (!listed.count(ext)) outputs.push_back({ext, ""});

    // The frame at either depth, as a float EXR, for oiiotool to write.
    for (const char* depth : {"8", "32"}) {
        const RunResult r = RunVelmora({"render", "-q", "--raw", "-f", fg, "-b", bg, "--depth", depth,
                                        "-d", "float", "-o", d + "/frame" + depth + ".exr"},
                                       d);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    auto target = [&](size_t k) {
        const Output& o = outputs[k];
        return d + "/o" + std::to_string(k) + (o.datatype.empty() ? "" : "-" + o.datatype) + "." +
               o.ext;
    };
    // A few renders at once: each is a process with the machine's threads.
    std::vector<RunResult> results(outputs.size());
    for (size_t first = 0; first < outputs.size(); first += 8) {
        std::vector<std::vector<std::string>> arg_lists;
        for (size_t k = first; k < std::min(outputs.size(), first + 8); ++k) {
            std::vector<std::string> args{"render", "-q", "--raw", "-f",     fg,
                                          "-b",     bg,   "-o",    target(k)};
            if (!outputs[k].datatype.empty()) args.insert(args.end(), {"-d", outputs[k].datatype});
            arg_lists.push_back(args);
        }
        auto runs = StartEach(arg_lists, d);
        for (size_t k = first; k < first + runs.size(); ++k) results[k] = runs[k - first]->Wait();
    }

    std::vector<std::string> for_pillow, for_imagemagick, imagemagick_samples;
    std::map<std::string, LibraryImage> written;
    std::map<std::string, std::string> rendered_as;  // the frame each file was written from
    for (size_t k = 0; k < outputs.size(); ++k) {
        const Output& o = outputs[k];
        const std::string path = target(k);
        SCOPED_TRACE(path);
        const RunResult& r = results[k];
        if (kNotFiles.count(o.ext)) {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find("writes no image file"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        if (o.ext == "zfile") {  // depth maps: one channel
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("only supports 1 channel"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        const LibraryImage ours = ReadAsLibrary(path);
        ASSERT_EQ(ours.error, "");
        EXPECT_EQ(ours.pixels.width, 64);
        EXPECT_EQ(ours.pixels.height, 48);
        if (!o.datatype.empty()) {
            EXPECT_EQ(DatatypeOf(path), o.datatype);
        } else if (o.ext == "tif" || o.ext == "dpx") {
            // The samples a user meets by default: the foreground's where
            // the format holds them, a DPX of a float render in 10 bits.
            const std::string expected = input.eight_bit                       ? "uint8"
                                         : std::string(input.name) == "tiff16" ? "uint16"
                                         : o.ext == "dpx"                      ? "uint10"
                                                                               : "float";
            EXPECT_EQ(DatatypeOf(path), expected);
        }

        // oiiotool's writing of the frame in what the file holds, without
        // alpha where the file has none (colour associated: over black).
        const bool float_format = o.ext == "exr" || o.ext == "sxr" || o.ext == "mxr" ||
                                  o.ext == "hdr" || o.ext == "rgbe";
        const std::string frame =
            d + "/frame" + (input.eight_bit && !float_format ? "8" : "32") + ".exr";
        const std::string reference = d + "/ref" + std::to_string(k) + "." + o.ext;
        std::vector<std::string> args{frame};
        if (ours.pixels.channels == 3) args.insert(args.end(), {"--ch", "R,G,B"});
        // Formats that store straight colour get it divided out in float,
        // as a careful oiiotool user writes them (its PNG and Targa writers
        // would divide the 8-bit associated samples, a step coarser).
        if (ours.pixels.channels == 4 && kStraight.count(ours.format))
            args.insert(args.end(), {"--unpremult", "--attrib", "oiio:UnassociatedAlpha", "1"});
        args.insert(args.end(), {"-d", DatatypeOf(path), "-o", reference});
        const RunResult ref = RunProgram("oiiotool", args, d);
        ASSERT_EQ(ref.code, 0) << ref.err;
        const LibraryImage theirs = ReadAsLibrary(reference);
        ASSERT_EQ(theirs.error, "");
        EXPECT_EQ(ours.pixels.channels, theirs.pixels.channels);
        EXPECT_EQ(ours.type, theirs.type);
        EXPECT_LE(LargestDifference(ours.pixels, theirs.pixels), Precision(theirs))
            << "against oiiotool's " << reference << " (" << o.ext << " " << DatatypeOf(path) << ")";
        // Pillow reads no float RGB or RGBA (a float TIFF's).
        const bool float_samples = ours.type.basetype == OIIO::TypeDesc::FLOAT ||
                                   ours.type.basetype == OIIO::TypeDesc::HALF;
        if (kPillowReads.count(ours.format) && !float_samples) for_pillow.push_back(path);
        if (kImageMagickReads.count(ours.format) && (ours.format != "targa" || o.ext == "tga")) {
            for_imagemagick.push_back(path);
            if (!float_samples) imagemagick_samples.push_back(path);
        }
        written[path] = ours;
        rendered_as[path] = frame;
    }
    for (const auto& [path, pil] : ReadWithPillow(for_pillow, d)) {
        SCOPED_TRACE(path + " read by Pillow");
        const LibraryImage& ours = written[path];
        const bool deep = ours.type.size() > 1;
        // Pillow narrows 16-bit JPEG 2000 samples with a wrap-around (65535
        // reads as 0, oiiotool's files alike): only its size is compared.
        const bool wraps = deep && ours.format == "jpeg2000";
        EXPECT_EQ(ReadingDiffers(pil, ours.pixels, wraps ? INFINITY : deep ? 2 : 1), "");
    }
    for (const auto& [path, magick] : ReadWithImageMagick(for_imagemagick, imagemagick_samples, d)) {
        SCOPED_TRACE(path + " read by ImageMagick");
        const LibraryImage& ours = written[path];
        ASSERT_EQ(magick.error, "");
        EXPECT_EQ(magick.width, 64);
        EXPECT_EQ(magick.height, 48);
        EXPECT_EQ(magick.bands, ours.pixels.channels) << magick.mode;
        // 8-bit samples within a step of OpenImageIO's reading. Deeper
        // lossless ones within a step of the frame itself: OpenImageIO
        // 2.4.7 reads the last sample of each row of a 10-bit DPX as 0
        // when a row's samples are not a multiple of three (RGBA), where
        // the file, oiiotool's too, holds it and ImageMagick reads it.
        if (magick.samples.empty()) continue;
        if (ours.type.size() == 1) {
            EXPECT_EQ(ReadingDiffers(magick, ours.pixels), "");
        } else if (!kLossy.count(ours.format)) {
            const LibraryImage frame = ReadAsLibrary(rendered_as[path]);
            ASSERT_EQ(frame.error, "");
            EXPECT_EQ(ReadingDiffers(magick, frame.pixels), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliOutputFormatsTest, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora_test
