// The command's colour management, held against OpenImageIO's own tool: each
// file read in its colour space into the working space, each output encoded
// for its format, and --raw converting nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/needs.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora_test;

// A soft-edged element with colours past 1 (a float file keeps them), and
// a plate with a ramp in every channel.
Pixels Element(int w, int h, float peak) {
    Pixels p{w, h, 4, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (h * 0.4);
            // In whole bytes, so that an 8-bit file's zero alpha is the element's.
            const float a = std::round(float(std::clamp((1.0 - d) * 4.0, 0.0, 1.0)) * 255) / 255;
            // No colour where nothing shows, which an associated file
            // (the reference's EXR) could not keep.
            const float k = a > 0.0f ? 1.0f : 0.0f;
            p.data.insert(p.data.end(), {k * std::min(peak, 0.05f + 1.4f * float(x) / float(w)),
                                         k * (0.18f + 0.5f * float(y) / float(h)), k * 0.7f, a});
        }
    return p;
}
Pixels Plate(int w, int h) {
    Pixels p{w, h, 4, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.data.insert(p.data.end(), {float(x) / float(w - 1), float(y) / float(h - 1),
                                         float((x + y) % 17) / 16.0f, 1.0f});
    return p;
}

float MaxDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return INFINITY;
    float worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::fabs(a.data[i] - b.data[i]));
    return worst;
}

// What shows of a file's pixels: colour times alpha for a straight file
// (a PNG), whose colour under zero alpha is no one's.
Pixels Associated(Pixels p, const std::string& format) {
    if (format != "png" || p.channels != 4) return p;
    for (size_t i = 0; i < p.data.size(); i += 4)
        for (int c = 0; c < 3; ++c) p.data[i + c] *= p.data[i + 3];
    return p;
}

// oiiotool's arguments that convert an EXR from one space to another and
// write it: a PNG's straight colour as it is (its writer would take it
// apart from alpha in linear light).
std::vector<std::string> Encoding(const std::string& exr, const std::string& from,
                                  const std::string& to, const std::string& type,
                                  const std::string& out) {
    std::vector<std::string> args{exr, "--colorconvert:unpremult=1", from, to};
    if (out.size() > 4 && out.substr(out.size() - 4) == ".png")
        args.insert(args.end(), {"--unpremult", "--attrib", "oiio:UnassociatedAlpha", "1"});
    args.insert(args.end(), {"-d", type, "-o", out});
    return args;
}

class CliColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The built-in configuration, whatever this shell's $OCIO says.
        unsetenv("OCIO");
        WritePixels(d + "/element.png", Element(48, 40, 1.0f), OIIO::TypeDesc::UINT8);
        WritePixels(d + "/element16.png", Element(48, 40, 1.0f), OIIO::TypeDesc::UINT16);
        WritePixels(d + "/element.exr", Element(48, 40, 1.6f), OIIO::TypeDesc::HALF);
        WritePixels(d + "/element.tif", Element(48, 40, 1.6f), OIIO::TypeDesc::FLOAT);
        WritePixels(d + "/plate.png", Plate(64, 48), OIIO::TypeDesc::UINT8);
        WritePixels(d + "/plate.exr", Plate(64, 48), OIIO::TypeDesc::FLOAT);
    }
    // Arguments name the test's files by "@/" (WithFolder).
    RunResult Velmora(std::vector<std::string> args) {
        for (std::string& a : args) a = WithFolder(a, d);
        args.insert(args.begin(), "render");
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 0) << r.err;
        return r;
    }
    struct Command {
        std::string program;
        std::vector<std::string> args;
    };
    // Every command at once; each must succeed.
    void RunAll(const std::vector<Command>& commands) {
        std::vector<std::unique_ptr<VelmoraProcess>> runs;
        for (size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> args = commands[i].args;
            for (std::string& a : args) a = WithFolder(a, d);
            runs.push_back(std::make_unique<VelmoraProcess>(commands[i].program, args, d,
                                                            "run" + std::to_string(i)));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const RunResult r = runs[i]->Wait();
            EXPECT_EQ(r.code, 0) << commands[i].program << ": " << r.err;
        }
    }
    void Oiiotool(std::vector<std::string> args) {
        for (std::string& a : args) a = WithFolder(a, d);
        const RunResult r = RunProgram("oiiotool", args, d);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    TempDir dir;
    const std::string d = dir.path();
};

// Each input type in each working space to each output type: the render
// equals the same scene converted by oiiotool into the working space,
// rendered with --raw, and converted by oiiotool into the output's space.
TEST_F(CliColourTest, EveryConversionIsOiiotoolsColorconvert) {
    struct Input {
        const char* file;
        const char* space;  // what the command takes it to be
        bool straight;      // the file holds straight colour
    } inputs[] = {{"element.png", "sRGB", true},
                  {"element16.png", "sRGB", true},
                  {"element.exr", "linear", false},
                  {"element.tif", "linear", true}};
    struct Working {
        const char* name;  // empty: the foreground's
        const char* gamma;
    } workings[] = {{"", ""}, {"linear", "1"}, {"sRGB", "2.2"}};
    struct Output {
        const char* file;
        const char* type;
        const char* space;
        float tolerance;
    } outputs[] = {{"png", "uint8", "sRGB", 1.0f / 255 + 1e-6f},
                   {"png", "uint16", "sRGB", 2.0f / 65535},
                   {"exr", "float", "linear", 2e-4f}};
    // Three rounds of processes, each round all at once: the references'
    // layers; the references' renders and the renders under test; the
    // references encoded for each output.
    std::vector<Command> layers, renders, encodings;
    struct Check {
        std::string trace, got, want, format;
        float tolerance;
    };
    std::vector<Check> checks;
    int k = 0;
    for (const Input& in : inputs)
        for (const Working& w : workings) {
            const std::string working = *w.name ? w.name : in.space;
            const std::string gamma = *w.name ? w.gamma : working == "linear" ? "1" : "2.2";
            const std::string n = std::to_string(k++);
            const std::string file = std::string("@/") + in.file;
            // Straight colour as the file holds it (OpenImageIO's PNG reader
            // would associate it in linear light), converted, then
            // associated for the EXR.
            if (in.straight)
                layers.push_back(
                    {"oiiotool",
                     {"--iconfig", "oiio:UnassociatedAlpha", "1", file, "--colorconvert:unpremult=0",
                      in.space, working, "--premult", "-d", "float", "-o", "@/fg" + n + ".exr"}});
            else
                layers.push_back({"oiiotool",
                                  {file, "--colorconvert:unpremult=1", in.space, working, "-d",
                                   "float", "-o", "@/fg" + n + ".exr"}});
            layers.push_back({"oiiotool",
                              {"@/plate.png", "--colorconvert", "sRGB", working, "-d", "float", "-o",
                               "@/bg" + n + ".exr"}});
            renders.push_back({VelmoraBinary(),
                               {"render", "-f", "@/fg" + n + ".exr", "-b", "@/bg" + n + ".exr", "-o",
                                "@/ref" + n + ".exr", "-d", "float", "--depth", "32", "--raw",
                                "--scene-gamma", gamma, "-q"}});
            for (const Output& out : outputs) {
                const std::string want = "@/want" + n + out.type + "." + out.file;
                const std::string got = "@/got" + n + out.type + "." + out.file;
                encodings.push_back(
                    {"oiiotool", Encoding("@/ref" + n + ".exr", working, out.space, out.type, want)});
                std::vector<std::string> args{"render",      "-f",      file, "-b",
                                              "@/plate.png", "-o",      got,  "-d",
                                              out.type,      "--depth", "32", "-q"};
                if (*w.name) args.insert(args.end(), {"--working-space", w.name});
                renders.push_back({VelmoraBinary(), args});
                checks.push_back(
                    {std::string(in.file) + " in " + working + " to " + out.type + " " + out.file,
                     got, want, out.file, out.tolerance});
            }
        }
    for (const std::vector<Command>* round : {&layers, &renders, &encodings}) RunAll(*round);
    for (const Check& c : checks) {
        SCOPED_TRACE(c.trace);
        const Pixels got = ReadPixels(WithFolder(c.got, d));
        const Pixels want = ReadPixels(WithFolder(c.want, d));
        ASSERT_TRUE(got.Valid() && want.Valid());
        EXPECT_LE(MaxDifference(Associated(got, c.format), Associated(want, c.format)), c.tolerance);
    }
}

// A new user's comp: a linear element over an 8-bit sRGB plate composites
// as the plate converted to linear first would with --raw; -v says which
// layer was converted.
TEST_F(CliColourTest, AnSrgbPlateUnderALinearElementIsReadIntoTheElementsLinearLight) {
    Oiiotool({"@/plate.png", "--colorconvert:unpremult=1", "sRGB", "linear", "-d", "float", "-o",
              "@/plate_linear.exr"});
    const RunResult r = Velmora({"-f", "@/element.exr", "-b", "@/plate.png", "-o", "@/comp.exr",
                                 "--composite", "-d", "float", "-v"});
    Velmora({"-f", "@/element.exr", "-b", "@/plate_linear.exr", "-o", "@/raw.exr", "--composite",
             "-d", "float", "--raw", "-q"});
    const Pixels comp = ReadPixels(d + "/comp.exr"), raw = ReadPixels(d + "/raw.exr");
    ASSERT_TRUE(comp.Valid() && raw.Valid());
    EXPECT_LE(MaxDifference(comp, raw), 1e-5f);
    EXPECT_NE(r.err.find("working space linear (the foreground's"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plate.png: sRGB (its oiio:ColorSpace sRGB), converted from "
                         "sRGB to linear"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("element.exr: linear"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Scene Gamma 1.0"), std::string::npos) << r.err;
}

// A float scene written to a PNG is the EXR render encoded as sRGB, as
// oiiotool --colorconvert linear sRGB encodes it; the contact sheet, a
// display image, is sRGB whatever file it goes to.
TEST_F(CliColourTest, AFloatSceneToAPngIsTheExrRenderInSrgb) {
    Velmora({"-f", "@/element.exr", "-b", "@/plate.exr", "-o", "@/scene.exr", "-d", "float", "-q"});
    Velmora({"-f", "@/element.exr", "-b", "@/plate.exr", "-o", "@/scene.png", "-q"});
    Oiiotool(Encoding("@/scene.exr", "linear", "sRGB", "uint8", "@/want.png"));
    const Pixels png = ReadPixels(d + "/scene.png"), want = ReadPixels(d + "/want.png");
    ASSERT_TRUE(png.Valid() && want.Valid());
    EXPECT_LE(MaxDifference(Associated(png, "png"), Associated(want, "png")), 1.0f / 255 + 1e-6f);
    auto in = OIIO::ImageInput::open(d + "/scene.png");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().get_string_attribute("oiio:ColorSpace"), "sRGB");

    Velmora({"-f", "@/element.exr", "-b", "@/plate.exr", "-o", "@/sheet.exr", "--view", "all",
             "--sheet-width", "0", "-d", "float", "-q"});
    Velmora({"-f", "@/element.exr", "-b", "@/plate.exr", "-o", "@/sheet_linear.exr", "--view", "all",
             "--sheet-width", "0", "-d", "float", "--output-colorspace", "linear", "-q"});
    Oiiotool(Encoding("@/sheet_linear.exr", "linear", "sRGB", "float", "@/sheet_want.exr"));
    const Pixels sheet = ReadPixels(d + "/sheet.exr"), sheet_want = ReadPixels(d + "/sheet_want.exr");
    ASSERT_TRUE(sheet.Valid() && sheet_want.Valid());
    EXPECT_LE(MaxDifference(sheet, sheet_want), 1e-4f);
}

// A PNG's gAMA chunk names a gamma curve, which the library converts only by
// way of linear: a plate of gamma 1.8 under an sRGB element is read into sRGB
// as oiiotool's two conversions read it.
TEST_F(CliColourTest, AGammaCurvePlateIsReadIntoAnSrgbWorkingSpace) {
    Oiiotool({"@/plate.png", "--attrib", "oiio:ColorSpace", "GammaCorrected1.8", "--attrib",
              "oiio:Gamma", "1.8", "-o", "@/gamma.png"});
    Oiiotool({"@/gamma.png", "--colorconvert", "GammaCorrected1.8", "linear", "--colorconvert",
              "linear", "sRGB", "-d", "float", "-o", "@/gamma_srgb.exr"});
    Velmora({"-f", "@/element.png", "-b", "@/gamma_srgb.exr", "-o", "@/want.exr", "-d", "float",
             "--depth", "32", "--raw", "--scene-gamma", "2.2", "-q"});
    const RunResult r = Velmora({"-f", "@/element.png", "-b", "@/gamma.png", "-o", "@/got.exr", "-d",
                                 "float", "--depth", "32", "--output-colorspace", "sRGB", "-v"});
    EXPECT_NE(r.err.find("gamma.png: GammaCorrected1.8 (its oiio:ColorSpace GammaCorrected1.8), "
                         "converted from GammaCorrected1.8 to sRGB"),
              std::string::npos)
        << r.err;
    const Pixels got = ReadPixels(d + "/got.exr"), want = ReadPixels(d + "/want.exr");
    ASSERT_TRUE(got.Valid() && want.Valid());
    EXPECT_LE(MaxDifference(got, want), 1e-5f);
}

// --raw converts nothing: it renders what the scene renders when every
// layer is said to be in the working space already, bit for bit, and a
// scene whose layers agree renders the same frames with or without it.
TEST_F(CliColourTest, RawConvertsNothing) {
    Velmora({"-f", "@/element.exr", "-b", "@/plate.png", "-o", "@/raw.exr", "--raw", "-q"});
    Velmora({"-f", "@/element.exr", "-b", "@/plate.png", "-o", "@/declared.exr",
             "--background-colorspace", "linear", "-q"});
    EXPECT_EQ(ReadPixels(d + "/raw.exr").data, ReadPixels(d + "/declared.exr").data);
    for (const char* out : {"agree.png", "agree16.png"}) {
        SCOPED_TRACE(out);
        const std::string type = std::string(out) == "agree.png" ? "uint8" : "uint16";
        Velmora({"-f", "@/element.png", "-b", "@/plate.png", "-o", std::string("@/raw_") + out, "-d",
                 type, "--raw", "-q"});
        Velmora({"-f", "@/element.png", "-b", "@/plate.png", "-o", std::string("@/") + out, "-d",
                 type, "-q"});
        const Pixels raw = ReadPixels(d + "/raw_" + out), managed = ReadPixels(d + "/" + out);
        ASSERT_TRUE(raw.Valid());
        EXPECT_EQ(raw.data, managed.data);
    }
}

// A conversion into the working space hands the effect samples it computes
// with, as reading a file does: an sRGB plate and element at the bound of
// what the effect takes (2^24) come to about 2^57 in linear light, and are
// taken back to the bound, so that the frames are those of the same files
// read raw (with 2^57 the background overflowed and the frames went black).
TEST_F(CliColourTest, LayersConvertedPastTheUsableBoundAreTakenBackToIt) {
    constexpr float kBound = 16777216.0f;
    Pixels element{32, 32, 4, {}}, plate{32, 32, 4, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float k = x >= 8 && x < 24 && y >= 8 && y < 24 ? 1.0f : 0.0f;
            element.data.insert(element.data.end(), {k * kBound, k * kBound, k * kBound, k});
            plate.data.insert(plate.data.end(), {kBound, kBound, kBound, 1.0f});
        }
    WritePixels(d + "/bright_element.exr", element, OIIO::TypeDesc::FLOAT);
    WritePixels(d + "/bright_plate.exr", plate, OIIO::TypeDesc::FLOAT);
    for (const char* view : {"Background", "Wrap on Black"}) {
        SCOPED_TRACE(view);
        const std::vector<std::string> scene{"-f",
                                             "@/bright_element.exr",
                                             "-b",
                                             "@/bright_plate.exr",
                                             "--view",
                                             view,
                                             "--scene-gamma",
                                             "2.2",
                                             "--set",
                                             "Blend Mode=Soft Light",
                                             "--set",
                                             "Exposure=5",
                                             "-d",
                                             "float",
                                             "-q"};
        std::vector<std::string> managed = scene, raw = scene;
        managed.insert(managed.end(), {"-o", "@/managed.exr", "--foreground-colorspace", "sRGB",
                                       "--background-colorspace", "sRGB", "--working-space", "linear",
                                       "--output-colorspace", "linear"});
        raw.insert(raw.end(), {"-o", "@/raw.exr", "--raw"});
        Velmora(managed);
        Velmora(raw);
        const Pixels got = ReadPixels(d + "/managed.exr"), want = ReadPixels(d + "/raw.exr");
        ASSERT_TRUE(got.Valid() && want.Valid());
        // Frames of light far past 1, as the layers' are.
        EXPECT_TRUE(std::any_of(want.data.begin(), want.data.end(),
                                [](float v) { return std::fabs(v) > 1e6f; }));
        EXPECT_EQ(got.data, want.data);
    }
}

// Names the configuration does not know are refused with the known ones
// and the nearest; --raw takes no colour space.
TEST_F(CliColourTest, UnknownNamesAreRefusedWithTheKnownOnes) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--working-space", "lineer"},
         "--working-space: 'lineer' is not a colour space of the built-in configuration "
         "(linear, sRGB, Rec709); did you mean 'linear'?"},
        {{"--foreground-colorspace", "ACEScg"},
         "--foreground-colorspace: 'ACEScg' is not a colour space of the built-in configuration"},
        {{"--output-colorspace", "srbg"}, "did you mean 'sRGB'?"},
        {{"--raw", "--working-space", "linear"}, "--raw excludes --working-space"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "-f", d + "/element.png", "-o", d + "/x.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// The studio configuration examples/ships, as $OCIO names it: its ACEScg
// (an EXR's AP1 chromaticities say it) read into linear Rec.709 and back.
class CliStudioColourTest : public CliColourTest {
protected:
    void SetUp() override {
        CliColourTest::SetUp();
        setenv("OCIO", config.c_str(), 1);
        Oiiotool({"--pattern",
                  "fill:topleft=0.02,0.1,0.3,1:topright=2.5,0.2,0.05,1:bottomleft=0.1,0.9,0.4,1:"
                  "bottomright=0.6,0.6,1.4,1",
                  "64x48", "4", "--attrib:type=float[8]", "chromaticities",
                  "0.713,0.293,0.165,0.830,0.128,0.044,0.32168,0.33767", "-d", "float", "-o",
                  "@/acescg.exr"});
    }
    void TearDown() override { unsetenv("OCIO"); }
    const std::string config = std::string(VELMORA_SOURCE_DIR) + "/examples/ocio/config.ocio";
};

TEST_F(CliStudioColourTest, TheConfigurationIsValidForOpenColorIO) {
    VELMORA_NEEDS(RunProgram("sh", {"-c", "command -v ociocheck"}, d).code == 0,
                  "ociocheck is not installed (opencolorio-tools; scripts/install-deps.sh)");
    const RunResult r = RunProgram("ociocheck", {"--iconfig", config}, d);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("passed"), std::string::npos) << r.out;
}

TEST_F(CliStudioColourTest, AnAcescgPlateRoundTripsThroughALinearWorkingSpace) {
    const RunResult r = Velmora({"-f", "@/acescg.exr", "-o", "@/back.exr", "--working-space",
                                 "linear", "--output-colorspace", "ACEScg", "-v"});
    EXPECT_NE(r.err.find("configuration " + config), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ACEScg (its chromaticities (ACES AP1)), converted from ACEScg to "
                         "linear"),
              std::string::npos)
        << r.err;
    const Pixels in = ReadPixels(d + "/acescg.exr"), back = ReadPixels(d + "/back.exr");
    ASSERT_TRUE(in.Valid() && back.Valid());
    for (size_t i = 0; i < in.data.size(); ++i)
        ASSERT_NEAR(back.data[i], in.data[i], 1e-5f * std::max(1.0f, std::fabs(in.data[i]))) << i;
    // The file says what it holds, as EXR readers take it: by its primaries.
    auto file = OIIO::ImageInput::open(d + "/back.exr");
    ASSERT_TRUE(file);
    const OIIO::ParamValue* primaries = file->spec().find_attribute("chromaticities");
    ASSERT_TRUE(primaries);
    EXPECT_NEAR(static_cast<const float*>(primaries->data())[0], 0.713f, 1e-6f);

    // The working-space values are oiiotool's conversion in the same configuration.
    Velmora({"-f", "@/acescg.exr", "-o", "@/linear.exr", "--working-space", "linear", "-q"});
    Oiiotool({"@/acescg.exr", "--colorconvert", "ACEScg", "linear", "-o", "@/want.exr"});
    EXPECT_LE(MaxDifference(ReadPixels(d + "/linear.exr"), ReadPixels(d + "/want.exr")), 1e-5f);
}

TEST_F(CliStudioColourTest, TheConfigurationsNamesAreTheChoices) {
    const RunResult r = RunVelmora(
        {"render", "-f", d + "/acescg.exr", "-o", d + "/x.exr", "--working-space", "acescc"}, d);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("'acescc' is not a colour space of the configuration " + config +
                         " (linear, sRGB, Rec709, ACEScg, raw); did you mean 'ACEScg'?"),
              std::string::npos)
        << r.err;
}

// A configuration that cannot be read is said, not taken for the built-in one.
TEST_F(CliStudioColourTest, AConfigurationThatCannotBeReadIsRefused) {
    const std::string missing = d + "/none.ocio";
    setenv("OCIO", missing.c_str(), 1);
    const RunResult r = RunVelmora({"render", "-f", d + "/acescg.exr", "-o", d + "/x.exr"}, d);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("velmora: $OCIO " + missing + ": the colour configuration cannot be read"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(ReadPixels(d + "/x.exr").Valid());
}

}  // namespace
