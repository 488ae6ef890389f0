// EXR files as compositors write them, through the velmora command: display
// and data windows, the samples and compression of the output, and the
// metadata it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

// A rectangle in file coordinates, used for display and data windows alike. The origin may be
// negative, and x + width and y + height lie just outside.
struct Window {
    int x, y, width, height;
};

// A float RGBA EXR whose data window holds pixel(x, y) at file coordinates
// (x, y), associated alpha, as a renderer writes it.
void WriteExr(const std::string& path, Window display, Window data,
              const std::function<std::vector<float>(int, int)>& pixel,
              const std::function<void(OIIO::ImageSpec&)>& more = {}) {
    // In OpenImageIO the spec's own size and origin are the data window, the pixels actually
    // stored, while the full_ fields are the display window. The two are independent: either may
    // reach beyond the other.
    OIIO::ImageSpec spec(data.width, data.height, 4, OIIO::TypeDesc::FLOAT);
    spec.x = data.x;
    spec.y = data.y;
    spec.full_x = display.x;
    spec.full_y = display.y;
    spec.full_width = display.width;
    spec.full_height = display.height;
    spec.alpha_channel = 3;
    // Runs after the defaults, so it can override them, and before open, which writes the header
    // from the spec. A callback may change the sample format without touching the pixels: px stays
    // float and write_image converts it.
    if (more) more(spec);
    std::vector<float> px;
    // Rows from the top, x fastest, channels interleaved: the contiguous layout write_image
    // expects when it is given no strides. The callback gets file coordinates, so its first call
    // is for (data.x, data.y), not (0, 0).
    for (int y = data.y; y < data.y + data.height; ++y)
        for (int x = data.x; x < data.x + data.width; ++x)
            for (float v : pixel(x, y)) px.push_back(v);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    // Closing is checked too, because a write error may surface only when the file is finished.
    ASSERT_TRUE(out->close());
}

// The file's header and its pixels as stored (data window, associated).
struct Stored {
    OIIO::ImageSpec spec;
    std::vector<float> data;
    // Takes file coordinates and subtracts the data window's origin. With a 64-wide, 4-channel
    // window at (100, 50), At(101, 51, 3) reads data[(1 * 64 + 1) * 4 + 3], which is data[263].
    // There is no range check, so x and y must lie inside the data window.
    float At(int x, int y, int c) const {
        return data[(size_t(y - spec.y) * size_t(spec.width) + size_t(x - spec.x)) *
                        size_t(spec.nchannels) +
                    size_t(c)];
    }
};

// Returns an empty Stored when the file does not open. The failure is recorded with ADD_FAILURE
// because the ASSERT macros return without a value and cannot be used in a function that returns
// one.
Stored ReadStored(const std::string& path) {
    Stored s;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return s;
    }
    // spec.format stays the type stored in the file although the samples are read as float below,
    // so callers can check the sample type and compare values from one Stored.
    s.spec = in->spec();
    s.data.resize(s.spec.image_pixels() * size_t(s.spec.nchannels));
    EXPECT_TRUE(in->read_image(0, 0, 0, s.spec.nchannels, OIIO::TypeDesc::FLOAT, s.data.data()));
    return s;
}

class CliExrFilesTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must be declared after dir: members are initialised in the order of declaration, and this
    // one calls dir.path().
    const std::string d = dir.path();
};

// Alpha that tells file coordinates apart, exact in float.
float Marker(int x, int y) { return float((x + 64) + (y + 64) * 256) / 65536.0f; }

// Each pixel's alpha encodes its own position, so data shifted by even one pixel gives a wrong
// value. In the "offset display" case only x 100 to 129 and y 60 to 97 are in both windows, and
// the rest of the layer must be transparent.
TEST_F(CliExrFilesTest, TheDisplayWindowIsTheLayerAndTheDataSitsWhereItBelongs) {
    struct Case {
        const char* name;
        Window display, data;
    } cases[] = {
        {"bounding box", {0, 0, 64, 48}, {16, 8, 24, 20}},
        {"overscan", {0, 0, 64, 48}, {-8, -6, 80, 60}},
        {"offset display", {100, 50, 64, 48}, {90, 60, 40, 50}},
        {"no overlap", {0, 0, 16, 16}, {40, 40, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = d + "/" + c.name + ".exr", out = d + "/" + c.name + ".out.exr";
        // Grey colour equal to alpha, so straight colour is 1 wherever
        // there is coverage.
        WriteExr(in, c.display, c.data, [](int x, int y) {
            const float a = Marker(x, y);
            return std::vector<float>{a, a, a, a};
        });
        const RunResult r = RunVelmora({"render", "-f", in, "-o", out, "-q"}, d);
        ASSERT_EQ(r.code, 0) << r.err;
        const Stored s = ReadStored(out);
        EXPECT_EQ(s.spec.full_x, c.display.x);
        EXPECT_EQ(s.spec.full_y, c.display.y);
        EXPECT_EQ(s.spec.full_width, c.display.width);
        EXPECT_EQ(s.spec.full_height, c.display.height);
        // These stop the test on a mismatch, unlike the display window checks above, because the
        // loop below indexes the samples through At and would read outside them if the stored
        // window were another one.
        ASSERT_EQ(s.spec.x, c.display.x);
        ASSERT_EQ(s.spec.y, c.display.y);
        ASSERT_EQ(s.spec.width, c.display.width);
        ASSERT_EQ(s.spec.height, c.display.height);
        // Final Composite of a float foreground keeps its alpha exactly:
        // the data where the file has it, transparent elsewhere.
        for (int y = c.display.y; y < c.display.y + c.display.height; ++y)
            for (int x = c.display.x; x < c.display.x + c.display.width; ++x) {
                const bool has_data = x >= c.data.x && x < c.data.x + c.data.width && y >= c.data.y &&
                                      y < c.data.y + c.data.height;
                ASSERT_EQ(s.At(x, y, 3), has_data ? Marker(x, y) : 0.0f) << x << "," << y;
            }
    }
}

TEST_F(CliExrFilesTest, TheBackgroundIsPlacedByItsDisplayWindow) {
    const Window frame{0, 0, 64, 48};
    WriteExr(d + "/fg.exr", frame, frame, [](int, int) {
        return std::vector<float>{0.2f, 0.2f, 0.2f, 1};
    });
    // Red in the right half of the background's display window only.
    WriteExr(d + "/bg.exr", frame, {32, 0, 32, 48}, [](int, int) {
        return std::vector<float>{1, 0, 0, 1};
    });
    const RunResult r =
        RunVelmora({"render", "-f", d + "/fg.exr", "-b", d + "/bg.exr", "-o", d + "/out.exr",
                    "--view", "Background", "--set", "Background Blur=0", "-q"},
                   d);
    ASSERT_EQ(r.code, 0) << r.err;
    const Stored s = ReadStored(d + "/out.exr");
    // One row is enough, as neither picture varies with y. The blur is set to 0 in the command so
    // that the edge is sharp: column 31 must be exactly 0 and column 32 exactly 1.
    for (int x = 0; x < 64; ++x) {
        const bool red = x >= 32;
        EXPECT_EQ(s.At(x, 20, 0), red ? 1.0f : 0.0f) << x;
        EXPECT_EQ(s.At(x, 20, 3), red ? 1.0f : 0.0f) << x;
    }
}

// One half-float plate carrying metadata is rendered under several output options. Without options
// an EXR output keeps the plate's half samples but is expected in zip, although the plate itself
// is piz, so compression is not taken over from the input.
TEST_F(CliExrFilesTest, TheOutputKeepsWhatDescribesThePictureInTheSamplesAsked) {
    const Window frame{0, 0, 32, 24};
    const std::string in = d + "/plate.exr";
    // The translation 5, 6, 7 sits in elements 12 to 14, which makes the matrix differ from its
    // transpose. Reading back 5 at index 12 therefore also shows that the element order survived.
    const float world_to_camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    WriteExr(
        in, frame, frame,
        [](int, int) {
            return std::vector<float>{0.25f, 0.5f, 0.75f, 1};
        },
        [&](OIIO::ImageSpec& spec) {
            spec.set_format(OIIO::TypeDesc::HALF);
            spec.attribute("compression", "piz");
            spec.attribute("PixelAspectRatio", 2.0f);
            // A time code is two 32-bit words, hence the vector of two. The temporary lives until
            // the call ends, and the spec keeps its own copy of the value.
            spec.attribute("smpte:TimeCode", OIIO::TypeTimeCode,
                           std::vector<unsigned>{0x01020304u, 0}.data());
            spec.attribute("worldToCamera", OIIO::TypeMatrix44, world_to_camera);
            spec.attribute("Copyright", "the show");  // "owner" in the file
        });
    struct Case {
        std::vector<std::string> args;
        const char* out;
        OIIO::TypeDesc::BASETYPE type;
        const char* compression;  // null: not an EXR
    } cases[] = {
        {{}, "keep.exr", OIIO::TypeDesc::HALF, "zip"},
        {{"-d", "float"}, "float.exr", OIIO::TypeDesc::FLOAT, "zip"},
        {{"--compression", "piz"}, "piz.exr", OIIO::TypeDesc::HALF, "piz"},
        {{"--datatype", "half", "--compression", "dwaa:60"},
         "dwaa.exr",
         OIIO::TypeDesc::HALF,
         "dwaa"},
        {{}, "plain.png", OIIO::TypeDesc::UINT8, nullptr},
        {{"-d", "uint16"}, "deep.png", OIIO::TypeDesc::UINT16, nullptr},
        {{"-d", "uint16"}, "sixteen.tif", OIIO::TypeDesc::UINT16, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"render", "-f", in, "-o", d + "/" + c.out, "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunVelmora(args, d);
        ASSERT_EQ(r.code, 0) << r.err;
        const Stored s = ReadStored(d + "/" + c.out);
        EXPECT_EQ(s.spec.format.basetype, c.type);
        // The PNG and TIFF rows end here, with only their sample type checked. What follows
        // applies to EXR outputs.
        if (!c.compression) continue;
        EXPECT_EQ(s.spec.get_string_attribute("compression"), c.compression);
        EXPECT_EQ(s.spec.get_float_attribute("PixelAspectRatio"), 2.0f);
        EXPECT_EQ(s.spec.get_string_attribute("Copyright"), "the show");
        const OIIO::ParamValue* tc = s.spec.find_attribute("smpte:TimeCode");
        ASSERT_TRUE(tc);
        EXPECT_EQ(static_cast<const unsigned*>(tc->data())[0], 0x01020304u);
        // Asking with the type makes the lookup return null if the attribute came back as
        // something other than a 4x4 matrix, so the cast to float below reads what it expects.
        const OIIO::ParamValue* m = s.spec.find_attribute("worldToCamera", OIIO::TypeMatrix44);
        ASSERT_TRUE(m);
        EXPECT_EQ(static_cast<const float*>(m->data())[12], 5.0f);
    }
}

TEST_F(CliExrFilesTest, HalfFilesRenderAsTheirFloatCopiesDo) {
    // The same samples stored as half and as float (half widens exactly),
    // in each channel layout a half file is read in; frames of odd sizes.
    struct Case {
        const char* name;
        int channels, width, height;
    } cases[] = {
        {"rgba", 4, 301, 203}, {"rgb", 3, 250, 131}, {"grey", 1, 133, 129}, {"six", 6, 200, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> px;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Rounded to half before being stored, so the half file and the float file hold
                // the same numbers and a difference between the outputs can come only from the
                // rendering. The alpha runs through 0, 0.1 and so on to 1.
                const float a = float(Imath::half(float((x * 7 + y * 3) % 11) / 10.0f));
                // Colour is alpha times a factor from 0 to 1, so it never exceeds alpha, as
                // associated colour requires. At x = 1, y = 0 the alpha is about 0.7 and the first
                // channel an eighth of it.
                for (int ch = 0; ch < c.channels; ++ch)
                    px.push_back(float(Imath::half(a * float((x + 2 * y + ch) % 9) / 8.0f)));
                // The pixel just pushed begins at px.size() - channels, so adding 3 addresses its
                // fourth channel, where the loop had put a colour value. Images with one or three
                // channels have no alpha to set.
                if (c.channels == 4 || c.channels == 6) px[px.size() - size_t(c.channels) + 3] = a;
            }
        for (const OIIO::TypeDesc type : {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT}) {
            OIIO::ImageSpec spec(c.width, c.height, c.channels, type);
            if (c.channels >= 4) spec.alpha_channel = 3;
            // The type's name, "half" or "float", becomes part of the file name, and the paths
            // built after the loop rely on exactly that spelling.
            const std::string in = d + "/" + c.name + type.c_str() + ".exr";
            auto out = OIIO::ImageOutput::create(in);
            ASSERT_TRUE(out && out->open(in, spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
            ASSERT_TRUE(out->close());
            for (const char* datatype : {"float", "half"}) {
                const RunResult r = RunVelmora(
                    {"render", "-f", in, "-o", in + "." + datatype + ".exr", "-d", datatype, "-q"},
                    d);
                ASSERT_EQ(r.code, 0) << r.err;
            }
        }
        const std::string half = d + "/" + c.name + "half.exr", full = d + "/" + c.name + "float.exr";
        const Stored from_half = ReadStored(half + ".float.exr");
        EXPECT_EQ(from_half.data, ReadStored(full + ".float.exr").data);
        // Half output: the float output's samples, each rounded to half.
        const Stored half_out = ReadStored(half + ".half.exr");
        // The sizes must agree before the loop uses one index for both vectors.
        ASSERT_EQ(half_out.data.size(), from_half.data.size());
        // Half output has to be the float result rounded once at the end. If intermediate steps
        // were rounded to half as well, some samples would differ in their last bit.
        for (size_t i = 0; i < half_out.data.size(); ++i)
            ASSERT_EQ(half_out.data[i], float(Imath::half(from_half.data[i]))) << i;
        EXPECT_EQ(ReadStored(full + ".half.exr").data, half_out.data);
    }
}

// Windows of every kind against the display window (inside it, around it as
// overscan, across an edge, at negative origins, apart from it), random
// samples, 1 to 6 channels, scanlines and tiles: a half file renders as its
// float copy, as the foreground and as the background, or both are refused
// alike.
TEST_F(CliExrFilesTest, HalfFilesOfEveryWindowRenderAsTheirFloatCopies) {
    // A fixed seed, so a failing case comes back on the next run. The distributions are not
    // specified bit for bit, so another standard library may draw other windows.
    std::mt19937 random(23);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const char* const kinds[] = {"inside", "overscan", "across", "negative", "apart"};
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> names;
    // The kind repeats every 5 cases, the channel count every 6 and tiling every 3. Over 15 cases
    // each kind comes up three times with different channel counts, and exactly once tiled:
    // "inside" is k = 0, 5 and 10, of which 5 is tiled.
    for (int k = 0; k < 15; ++k) {
        const std::string kind = kinds[k % 5];
        const int channels = 1 + k % 6;
        // Values in a braced list are evaluated from left to right, so the random draws happen in
        // a fixed order. As arguments of an ordinary call they could be drawn in any order.
        const Window display{kind == "negative" ? between(-40, -1) : between(0, 20), between(-20, 20),
                             between(8, 40), between(8, 40)};
        Window data{};
        if (kind == "inside") {
            data.width = between(1, display.width);
            data.height = between(1, display.height);
            data.x = display.x + between(0, display.width - data.width);
            data.y = display.y + between(0, display.height - data.height);
        } else if (kind == "overscan") {
            // Drawn first because each is used twice, moving the origin out and widening the
            // window by as much. With a display at x = 10 and width 20, left = 5 and a right
            // margin of 3 give x = 5 and width 28, ending 3 past the display.
            const int left = between(1, 20), top = between(1, 20);
            data = {display.x - left, display.y - top, display.width + left + between(1, 20),
                    display.height + top + between(1, 20)};
        } else if (kind == "apart") {
            // Starts at or beyond the display's right edge, so the windows share no pixel whatever
            // y is. A gap of 0 makes them touch.
            data = {display.x + display.width + between(0, 10), display.y - between(0, 30),
                    between(1, 30), between(1, 30)};
        } else {  // across an edge, or both windows at negative origins
            // The origin lies up to 20 pixels left of or above the display, and sizes start at 1,
            // so a draw may cross an edge, fall inside or end before the display begins.
            data = {display.x + between(-20, display.width - 1),
                    display.y + between(-20, display.height - 1), between(1, 50), between(1, 50)};
            data.x = std::min(data.x, display.x + display.width - 1);
            data.y = std::min(data.y, display.y + display.height - 1);
            if (kind == "negative") data.x = std::min(data.x, -1);
        }
        std::vector<float> px(size_t(data.width) * size_t(data.height) * size_t(channels));
        for (float& v : px)
            v = float(Imath::half(std::uniform_real_distribution<float>(0, 1)(random)));
        const std::string name =
            "w" + std::to_string(k) + "-" + kind + "-" + std::to_string(channels);
        for (const OIIO::TypeDesc type : {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT}) {
            OIIO::ImageSpec spec(data.width, data.height, channels, type);
            spec.x = data.x;
            spec.y = data.y;
            spec.full_x = display.x;
            spec.full_y = display.y;
            spec.full_width = display.width;
            spec.full_height = display.height;
            if (k % 3 == 2) spec.tile_width = spec.tile_height = 8;  // tiles, as renderers write
            const std::string in = d + "/" + name + "." + type.c_str() + ".exr";
            auto out = OIIO::ImageOutput::create(in);
            ASSERT_TRUE(out && out->open(in, spec)) << OIIO::geterror();
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
            ASSERT_TRUE(out->close());
            const std::string fg = ExampleFile("foreground.png");
            // Two commands for each file, foreground first, with the half file before the float
            // one: four runs per case, in the order the comparison below counts on.
            runs.push_back({"render", "-f", in, "-o", in + ".fg.exr", "-d", "float", "-q"});
            runs.push_back({"render", "-f", fg, "-b", in, "-o", in + ".bg.exr", "-d", "float", "-q",
                            "--background-collapse", "--foreground-collapse"});
        }
        names.push_back(name);
    }
    auto processes = StartEach(runs, d);
    std::vector<RunResult> results;
    for (auto& p : processes) results.push_back(p->Wait());
    for (size_t k = 0; k < names.size(); ++k)
        for (size_t role = 0; role < 2; ++role) {
            const std::string suffix = role == 0 ? ".fg.exr" : ".bg.exr";
            SCOPED_TRACE(names[k] + suffix);
            // Case k owns results 4k to 4k + 3: half as foreground, half as background, then the
            // same two for float. For k = 2 and role 1 the pair is results[9] and results[11].
            const RunResult& half = results[4 * k + role];
            const RunResult& full = results[4 * k + 2 + role];
            ASSERT_EQ(half.code, full.code) << half.err << full.err;
            if (half.code != 0) {
                // Refused with one line naming the file, as its float copy is.
                EXPECT_EQ(half.code, 1);
                EXPECT_NE(half.err.find(names[k] + ".half.exr: "), std::string::npos) << half.err;
                // A refused pair has no outputs to compare. The exit codes were already found
                // equal, so the float copy was refused as well.
                continue;
            }
            const Stored from_half = ReadStored(d + "/" + names[k] + ".half.exr" + suffix);
            const Stored from_float = ReadStored(d + "/" + names[k] + ".float.exr" + suffix);
            // Compared apart from the samples, because equal vectors do not prove equal shapes:
            // 2x6 and 3x4 pixels hold the same number of values.
            EXPECT_EQ(from_half.spec.width, from_float.spec.width);
            EXPECT_EQ(from_half.spec.height, from_float.spec.height);
            EXPECT_TRUE(from_half.data == from_float.data);
        }
}

TEST_F(CliExrFilesTest, UnknownSampleTypesAndCompressionsAreRefused) {
    const std::string fg = ExampleFile("foreground.png");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-d", "int7"}, "expected uint8, uint16, half or float"},
        {{"--compression", "zipp"}, "not an EXR compression"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "-f", fg, "-o", d + "/x.exr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Checked in each round, as both cases name the same output: a file left by the first is
        // caught under the first.
        EXPECT_FALSE(std::filesystem::exists(d + "/x.exr"));
    }
}

}  // namespace
}  // namespace velmora_test
