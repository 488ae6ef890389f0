// Image files the velmora command meets in the wild. Files it cannot use are
// refused with one line on stderr and exit code 1, and nothing is written;
// files that are unusual but sound (grey, grey with alpha, 16 bits per
// channel, a name whose extension does not match the contents) are read by
// what they contain.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/damaged_images.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A BMP header claiming `w` x `h` pixels of 24 bits, with no pixels after it.
std::string BmpHeader(uint32_t w, uint32_t h) {
    const uint32_t pixelBytes = ((w * 3 + 3) & ~3u) * h;
    return "BM" + Le32(54 + pixelBytes) + Le32(0) + Le32(54) +  // file header
           Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(24) + Le32(0) + Le32(pixelBytes) +
           Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
}

// An 8-bit RGB TIFF as many tools write one: its directory first, then its
// pixels in one uncompressed strip, so that a file cut short loses pixels.
std::string StripAfterDirectoryTiff(uint32_t w, uint32_t h) {
    const uint32_t pixel_bytes = w * h * 3, entries = 10, data_at = 8 + 2 + entries * 12 + 4;
    auto entry = [](uint32_t tag, uint32_t type, uint32_t value) {
        return Le16(tag) + Le16(type) + Le32(1) + (type == 3 ? Le16(value) + Le16(0) : Le32(value));
    };
    std::string tiff = "II*" + std::string(1, '\0') + Le32(8) + Le16(entries) + entry(256, 3, w) +
                       entry(257, 3, h) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 2) +
                       entry(273, 4, data_at) + entry(277, 3, 3) + entry(278, 3, h) +
                       entry(279, 4, pixel_bytes) + entry(284, 3, 1) + Le32(0);
    for (uint32_t i = 0; i < pixel_bytes; ++i) tiff += char(i * 7 % 251);
    return tiff;
}

// A GIF that declares a `w` x `h` screen and one image over all of it, in a
// few bytes.
std::string GifHeader(uint32_t w, uint32_t h) {
    return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\0\0\0\0\0\xff\xff\xff,", 10) + Le16(0) +
           Le16(0) + Le16(w) + Le16(h) + std::string("\0\x02\x02\x44\x01\0;", 7);
}

// `channels` channels of a small pattern: grey in the first, alpha (when
// there are 2 or 4) ramping from transparent at the left to opaque.
Pixels Pattern(int channels) {
    Pixels p;
    p.width = 20;
    p.height = 12;
    p.channels = channels;
    p.data.resize(size_t(p.width) * p.height * channels);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                const float v = alpha ? std::min(1.0f, x / 10.0f)
                                      : ((x * 13 + y * 7 + c * 50) % 256) / 255.0f;
                p.data[(size_t(y) * p.width + x) * channels + c] = v;
            }
    return p;
}

// Writes straight (unassociated) colour whatever the channel count.
void WriteStraight(const std::string& path, const Pixels& p, OIIO::TypeDesc type) {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(p.width, p.height, p.channels, type);
    if (p.channels % 2 == 0) {
        spec.alpha_channel = p.channels - 1;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    ASSERT_TRUE(out->open(path, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, p.data.data()));
    out->close();
}

class CliBadFilesTest : public ::testing::Test {
protected:
    void SetUp() override { d = dir.path(); }

    // The files of `d` other than the command's captured output.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string name = e.path().filename().string();
            if (name.find(".stdout") == std::string::npos &&
                name.find(".stderr") == std::string::npos && name != "config" &&
                std::find(inputs.begin(), inputs.end(), name) == inputs.end())
                names.push_back(name);
        }
        return names;
    }

    TempDir dir;
    std::string d;
    std::vector<std::string> inputs;
};

struct Refusal {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* file;
    const char* why;  // what the one line says after "velmora: <file>: "
};

TEST_F(CliBadFilesTest, UnusableFilesAreRefusedWithOneLineAndNothingWritten) {
    const std::string png = ReadText(ExampleFile("foreground.png"));
    const Refusal cases[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, "folder.png",
         "is a directory, not an image"},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "pipe.png",
         "not a regular file"},
        {"zero bytes", [](const std::string& p) { WriteBytes(p, ""); }, "empty.jpg", "empty file"},
        {"truncated in its header", [&](const std::string& p) { WriteBytes(p, png.substr(0, 20)); },
         "cut.png", "not a readable image"},
        {"truncated in its pixels",
         [&](const std::string& p) { WriteBytes(p, png.substr(0, png.size() / 2)); }, "half.png",
         "cannot read pixels"},
        {"text with an image's extension",
         [](const std::string& p) { WriteBytes(p, "P6 but not really\n"); }, "notes.ppm",
         "not a readable image"},
        // Sides within bounds, but more pixels than the command takes on.
        {"huge BMP", [](const std::string& p) { WriteBytes(p, BmpHeader(9000, 9000)); }, "huge.bmp",
         "image too large (9000x9000; at most 64 megapixels)"},
        // A side over the bound, whatever its pixels: the bound on sides is named.
        {"side too long", [](const std::string& p) { WriteBytes(p, BmpHeader(70000, 2)); },
         "long.bmp", "image too large (70000x2; at most 65535 pixels a side)"},
        // Decoders fill in what a file cut short lacks (grey, black) and succeed.
        {"TIFF short by 12 bytes",
         [](const std::string& p) {
             const std::string tiff = StripAfterDirectoryTiff(64, 48);
             WriteBytes(p, tiff.substr(0, tiff.size() - 12));
         },
         "short.tif", "damaged or incomplete ("},
        {"JPEG cut short",
         [](const std::string& p) {
             const std::string jpeg = ReadText(ExampleFile("background.jpg"));
             WriteBytes(p, jpeg.substr(0, jpeg.size() * 6 / 10));
         },
         "cut.jpg", "damaged or incomplete (JPEG error: Premature end of JPEG file"},
        // A progressive JPEG's scans are all decoded as the file opens.
        {"progressive JPEG cut in half",
         [](const std::string& p) {
             const std::string jpeg = ProgressiveJpeg();
             ASSERT_FALSE(jpeg.empty());
             WriteBytes(p, jpeg.substr(0, jpeg.size() / 2));
         },
         "progressive.jpg", "damaged or incomplete (JPEG error: Premature end of JPEG file"},
        // A colour profile whose tag sizes or offsets do not hold together
        // is refused before the image library's decoder reads past it.
        {"JPEG whose ICC profile has a tag of 1 byte",
         [](const std::string& p) { WriteBytes(p, JpegWithAOneByteIccTag()); }, "icc.jpg",
         "damaged ICC profile (tag 'cprt' holds 1 byte, fewer than the 8 of its type"},
        {"JPEG whose damaged ICC profile follows a segment declaring no length",
         [](const std::string& p) {
             const std::string jpeg = JpegWithAOneByteIccTagAfterASegmentOfNoLength();
             ASSERT_FALSE(jpeg.empty());
             WriteBytes(p, jpeg);
         },
         "icc_after_empty.jpg",
         "damaged ICC profile (tag 'cprt' holds 1 byte, fewer than the 8 of its type"},
        {"PNG whose ICC profile has a tag of 1 byte",
         [](const std::string& p) {
             ASSERT_TRUE(WriteWithIccProfile(p, IccProfileWithAOneByteTag()));
         },
         "icc.png", "damaged ICC profile (tag 'cprt' holds 1 byte"},
        {"TIFF whose ICC profile has a tag of 1 byte",
         [](const std::string& p) {
             ASSERT_TRUE(WriteWithIccProfile(p, IccProfileWithAOneByteTag()));
         },
         "icc.tif", "damaged ICC profile (tag 'cprt' holds 1 byte"},
        {"Photoshop file whose ICC profile has a tag of 1 byte",
         [](const std::string& p) {
             const Octets psd = PsdWithIccProfile(IccProfileWithAOneByteTag());
             WriteBytes(p, std::string(psd.begin(), psd.end()));
         },
         "icc.psd", "damaged ICC profile (tag 'cprt' holds 1 byte"},
        {"Photoshop file whose colour mode data declare gigabytes",
         [](const std::string& p) {
             Octets psd = PsdWithIccProfile(IccProfileWithAOneByteTag());
             psd[26] = 0xE2, psd[27] = psd[28] = psd[29] = 0;
             WriteBytes(p, std::string(psd.begin(), psd.end()));
         },
         "modes.psd", "damaged Photoshop file (its colour mode data declare 3791650816 bytes"},
        {"JPEG 2000 file whose ICC profile has a tag of 1 byte",
         [](const std::string& p) {
             const Octets jp2 =
                 Jp2WithIccProfile(SmallPicture("small.jp2", 32), IccProfileWithAOneByteTag());
             ASSERT_FALSE(jp2.empty());
             WriteBytes(p, std::string(jp2.begin(), jp2.end()));
         },
         "icc.jp2", "damaged ICC profile (tag 'cprt' holds 1 byte"},
        {"progressive JPEG whose damaged ICC profile lies between its scans",
         [](const std::string& p) {
             const std::string jpeg = ProgressiveJpegWithAOneByteIccTagBetweenScans();
             ASSERT_FALSE(jpeg.empty());
             WriteBytes(p, jpeg);
         },
         "icc_between_scans.jpg", "damaged ICC profile (tag 'cprt' holds 1 byte"},
        {"JPEG whose IPTC block declares more than its segment holds",
         [](const std::string& p) { WriteBytes(p, JpegWithAnIptcBlockPastItsSegment()); }, "iptc.jpg",
         "damaged IPTC data (its IPTC block declares 512 bytes, its segment holds 10)"},
        {"TIFF whose ICC profile is cut short",
         [](const std::string& p) {
             std::vector<unsigned char> profile = IccProfileWithAOneByteTag();
             profile.resize(300);
             ASSERT_TRUE(WriteWithIccProfile(p, profile));
         },
         "short_icc.tif", "damaged ICC profile (its header declares 560 bytes, it holds 300)"},
        // Refused by the size the header declares, before the image library
        // allocates the picture.
        {"GIF declaring 20000x20000",
         [](const std::string& p) { WriteBytes(p, GifHeader(20000, 20000)); }, "large.gif",
         "image too large (20000x20000"},
        {"GIF declaring 65535x65535",
         [](const std::string& p) { WriteBytes(p, GifHeader(65535, 65535)); }, "largest.gif",
         "image too large (65535x65535; at most 64 megapixels)"},
    };
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string path = d + "/" + cases[k].file;
        cases[k].make(path);
        inputs.push_back(cases[k].file);
        // Each file as the foreground, and as the background of a sound foreground.
        const std::vector<std::string> args =
            k % 2 == 0 ? std::vector<std::string>{"render", "-f", path, "-o",
                                                  d + "/out" + std::to_string(k) + ".png"}
                       : std::vector<std::string>{
                             "render", "-f", ExampleFile("foreground.png"),          "-b",
                             path,     "-o", d + "/out" + std::to_string(k) + ".png"};
        runs.push_back(std::make_unique<VelmoraProcess>(args, d, "case" + std::to_string(k)));
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 1);
        const std::string start = "velmora: " + d + "/" + cases[k].file + ": " + cases[k].why;
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

// libjpeg fills in what a file cut short lacks and only warns; a
// progressive JPEG cut in any of its scans is refused as a baseline one is.
TEST_F(CliBadFilesTest, AProgressiveJpegCutInAnyOfItsScansIsRefused) {
    const std::string jpeg = ProgressiveJpeg();
    const std::vector<size_t> scans = JpegScanStarts(jpeg);
    ASSERT_GE(scans.size(), 5u) << "not a progressive JPEG";
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < scans.size(); ++k) {
        const size_t end = k + 1 < scans.size() ? scans[k + 1] : jpeg.size() - 2;
        const std::string name = "scan" + std::to_string(k + 1) + ".jpg";
        WriteBytes(d + "/" + name, jpeg.substr(0, (scans[k] + end) / 2));
        inputs.push_back(name);
        runs.push_back(std::make_unique<VelmoraProcess>(
            std::vector<std::string>{"render", "-f", ExampleFile("foreground.png"), "-b",
                                     d + "/" + name, "-o", d + "/out" + std::to_string(k) + ".png"},
            d, "case" + std::to_string(k)));
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE("cut in scan " + std::to_string(k + 1) + " of " + std::to_string(scans.size()));
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("velmora: " + d + "/" + inputs[k] +
                                  ": damaged or incomplete (JPEG error: Premature end of JPEG file",
                              0),
                  0u)
            << r.err;
    }
    EXPECT_EQ(Written(), std::vector<std::string>{});
    // Whole, it renders.
    WriteBytes(d + "/whole.jpg", jpeg);
    const RunResult whole = RunVelmora({"render", "-f", ExampleFile("foreground.png"), "-b",
                                        d + "/whole.jpg", "-o", d + "/whole.png", "-q"},
                                       d);
    EXPECT_EQ(whole.code, 0) << whole.err;
}

// A 64-megapixel display window over a few pixels of data is a small file
// but a large render: 64 of them at once are refused before the effect is
// set up, with the memory they need and what lowers it.
TEST_F(CliBadFilesTest, ARenderLargerThanTheMemoryIsRefusedWithWhatLowersIt) {
    OIIO::ImageSpec spec(320, 320, 4, OIIO::TypeDesc::HALF);
    spec.full_width = spec.full_height = 8192;
    const std::vector<float> px(size_t(320) * 320 * 4, 0.5f);
    const std::string plate = d + "/plate.exr";
    auto out = OIIO::ImageOutput::create(plate);
    ASSERT_TRUE(out && out->open(plate, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    ASSERT_TRUE(out->close());
    for (int f = 1; f <= 64; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/fg.%04d.exr", f);
        fs::create_symlink(plate, d + name);
    }
    // 64 frames of 1 GiB float buffers each: far beyond any machine's memory.
    const RunResult r = RunVelmora({"render", "-f", d + "/fg.####.exr", "-o", d + "/o.####.exr",
                                    "--frames", "1-64", "--jobs", "64", "-q"},
                                   d);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("velmora: render: needs about ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" GB of memory for 64 frames of 8192x8192 at once, "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" available: --jobs "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--downsample 2 about "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d + "/o.0001.exr"));
}

// The composition --composite writes counts as the layers do: 64 frames of
// a small layer in an 8000x8000 composition are 64 float frames of 1 GiB.
TEST_F(CliBadFilesTest, ACompositionLargerThanTheMemoryIsRefusedWithWhatLowersIt) {
    for (int f = 1; f <= 64; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/fg.%04d.png", f);
        fs::create_symlink(ExampleFile("foreground.png"), d + name);
    }
    const RunResult r =
        RunVelmora({"render", "-f", d + "/fg.####.png", "-b", ExampleFile("background.jpg"), "-o",
                    d + "/o.####.png", "--frames", "1-64", "--jobs", "64", "--composite", "--size",
                    "8000x8000", "-q"},
                   d);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("velmora: render: needs about ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" GB of memory for 64 frames of 320x320 in a 8000x8000 composition at "
                         "once, "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" available: --jobs "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--downsample 2 about "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d + "/o.0001.png"));
}

// The image library's own words for a file it may not open ("Could not open
// file") leave out why; the refusal names the system's reason.
TEST_F(CliBadFilesTest, AFileThatCannotBeOpenedIsRefusedWithTheSystemsReason) {
    const std::string locked = d + "/locked.png";
    fs::copy_file(ExampleFile("foreground.png"), locked);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    fs::create_directory(d + "/shut");
    const std::string hidden = d + "/shut/fg.png";
    fs::copy_file(ExampleFile("foreground.png"), hidden);
    fs::copy_file(ExampleFile("foreground.png"), d + "/shut/fg.0007.png");
    const std::string preset = d + "/shut/look.json";
    std::ofstream(preset) << "{}";
    ASSERT_EQ(chmod((d + "/shut").c_str(), 0), 0);
    inputs = {"locked.png", "shut"};
    const std::string fg = ExampleFile("foreground.png");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string refusal;  // what is refused and how, before the system's reason
    } cases[] = {
        {"a foreground of mode 000",
         {"render", "-f", locked, "-o", d + "/out1.png"},
         locked + ": cannot read"},
        {"a background of mode 000",
         {"render", "-f", fg, "-b", locked, "-o", d + "/out2.png"},
         locked + ": cannot read"},
        {"a file in a folder that cannot be searched",
         {"render", "-f", hidden, "-o", d + "/out3.png"},
         hidden + ": cannot read"},
        {"a preset in a folder that cannot be searched",
         {"render", "-f", fg, "--preset", preset, "-o", d + "/out4.png"},
         preset + ": cannot read"},
        {"a sequence in a folder that cannot be listed",
         {"render", "-f", d + "/shut/fg.####.png", "-o", d + "/out5.####.png"},
         d + "/shut/fg.####.png: cannot list the folder " + d + "/shut"},
        {"a frame of a sequence in a folder that cannot be searched",
         {"render", "-f", d + "/shut/fg.####.png", "--frames", "7", "-o", d + "/out6.####.png"},
         d + "/shut/fg.0007.png: cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunVelmora(c.args, d, WithoutPermissionOverrides());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "velmora: " + c.refusal + ": Permission denied\n");
    }
    ASSERT_EQ(chmod((d + "/shut").c_str(), 0700), 0);  // so that the folder can be removed
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

struct Accepted {
    const char* name;
    const char* file;
    int channels;
    OIIO::TypeDesc type;
    // Checks the 8-bit RGBA frame rendered from it against what it holds.
    std::function<void(const Pixels& in, const Pixels& out)> check;
};

TEST_F(CliBadFilesTest, UnusualButSoundFilesAreReadByWhatTheyHold) {
    const auto same = [](const Pixels& in, const Pixels& out) {
        // Without a background the composite is the foreground itself.
        long wrong = 0;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int from = in.channels >= 3 ? std::min(c, in.channels - 1)
                                                      : (c < 3 ? 0 : 1);
                    const float want = c == 3 && in.channels % 2 == 1 ? 1.0f : in.At(x, y, from);
                    // Colour under zero alpha is not kept by an 8-bit file.
                    if (c < 3 && out.At(x, y, 3) == 0.0f) continue;
                    wrong += std::fabs(out.At(x, y, c) - want) > 1.01f / 255;
                }
        EXPECT_EQ(wrong, 0);
    };
    const Accepted cases[] = {
        {"grey", "grey.png", 1, OIIO::TypeDesc::UINT8, same},
        {"grey with alpha", "grey_alpha.png", 2, OIIO::TypeDesc::UINT8, same},
        {"16 bits per channel", "deep.png", 4, OIIO::TypeDesc::UINT16, same},
        {"16-bit TIFF", "deep.tif", 4, OIIO::TypeDesc::UINT16, same},
    };
    for (const Accepted& a : cases) {
        SCOPED_TRACE(a.name);
        const Pixels in = Pattern(a.channels);
        WriteStraight(d + "/" + a.file, in, a.type);
        const std::string out = d + "/out_" + std::string(a.file) + ".png";
        const RunResult r = RunVelmora(
            {"render", "-f", d + "/" + a.file, "-o", out, "-q", "--set", "Auto Detect Gamma=off"}, d);
        ASSERT_EQ(r.code, 0) << r.err;
        const Pixels rendered = ReadPixels(out);
        ASSERT_TRUE(rendered.Valid());
        ASSERT_EQ(rendered.channels, 4);
        ASSERT_EQ(rendered.width, in.width);
        a.check(in, rendered);
    }

    // Contents decide, not the name: a PNG called .jpg, a JPEG called .png.
    fs::copy_file(ExampleFile("foreground.png"), d + "/named.jpg");
    fs::copy_file(ExampleFile("background.jpg"), d + "/named.png");
    const RunResult renamed = RunVelmora(
        {"render", "-f", d + "/named.jpg", "-b", d + "/named.png", "-o", d + "/renamed.png", "-q"},
        d);
    EXPECT_EQ(renamed.code, 0) << renamed.err;
    const RunResult proper =
        RunVelmora({"render", "-f", ExampleFile("foreground.png"), "-b",
                    ExampleFile("background.jpg"), "-o", d + "/proper.png", "-q"},
                   d);
    ASSERT_EQ(proper.code, 0) << proper.err;
    EXPECT_EQ(ReadText(d + "/renamed.png"), ReadText(d + "/proper.png"));
}

}  // namespace
}  // namespace velmora_test
