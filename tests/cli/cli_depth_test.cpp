// The input's depth survives the command: a deeper-than-8-bit input renders
// through the effect's float path and the output keeps the foreground's
// sample type where its format holds it; a -d the format cannot hold is
// refused.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <string>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

std::string StoredType(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return "unreadable";
    return in->spec().format.c_str();
}

class CliDepthTest : public ::testing::Test {
protected:
    CliDepthTest() : d(dir.path()) {
        // A smooth 16-bit ramp with a soft-edged cut-out: most of its values
        // fall between the 8-bit steps.
        Pixels p;
        p.width = 741;
        p.height = 40;
        p.channels = 4;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const float t = float(x) / float(p.width - 1);
                const float a = std::min(1.0f, std::max(0.0f, float(std::abs(x - 370)) / 300.0f));
                p.data.insert(p.data.end(), {t, 0.5f * t, 1.0f - t, 1.0f - a});
            }
        WritePixels(d + "/fg16.tif", p, OIIO::TypeDesc::UINT16);
        Pixels bg = p;
        for (size_t k = 3; k < bg.data.size(); k += 4) bg.data[k] = 1.0f;
        WritePixels(d + "/bg.png", bg);
    }
    TempDir dir;
    std::string d;
};

TEST_F(CliDepthTest, ASixteenBitForegroundStaysSixteenBit) {
    const RunResult r = RunVelmora(
        {"render", "-f", d + "/fg16.tif", "-b", d + "/bg.png", "-o", d + "/o.tif", "-q"}, d);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(StoredType(d + "/o.tif"), "uint16");
    const Pixels out = ReadPixels(d + "/o.tif");
    ASSERT_TRUE(out.Valid());
    // Through the 8-bit path every value would be a multiple of 257.
    int between_steps = 0;
    for (int x = 0; x < out.width; ++x) {
        const long v = std::lround(out.At(x, 20, 0) * 65535.0f);
        between_steps += v % 257 != 0;
    }
    EXPECT_GT(between_steps, out.width / 2);

    // A PNG holds 16 bits too; an EXR of an 8-bit foreground is float, as before.
    const RunResult png = RunVelmora({"render", "-f", d + "/fg16.tif", "-o", d + "/o.png", "-q"}, d);
    ASSERT_EQ(png.code, 0) << png.err;
    EXPECT_EQ(StoredType(d + "/o.png"), "uint16");
    const RunResult exr = RunVelmora({"render", "-f", d + "/bg.png", "-o", d + "/o.exr", "-q"}, d);
    ASSERT_EQ(exr.code, 0) << exr.err;
    EXPECT_EQ(StoredType(d + "/o.exr"), "float");
}

TEST_F(CliDepthTest, ADataTypeTheFormatCannotHoldIsAUsageError) {
    const struct {
        const char* output;
        const char* type;
        const char* message;
    } cases[] = {
        {"o.png", "half", "velmora: -d: PNG files hold uint8 or uint16, not half"},
        {"o.jpg", "float", "velmora: -d: JPEG files hold uint8, not float"},
        {"o.exr", "uint8", "velmora: -d: EXR files hold half or float, not uint8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r =
            RunVelmora({"render", "-f", d + "/bg.png", "-o", d + "/" + c.output, "-d", c.type}, d);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_TRUE(FilesContaining(d, "o.").empty());
    }
}

// --help and the README give the rule the render follows for its default
// depth (ASixteenBitForegroundStaysSixteenBit holds the deeper input's
// half): 32 when an input holds more than 8 bits a sample or the output is
// a float format, else 8.
TEST_F(CliDepthTest, HelpAndTheReadmeGiveTheDefaultDepthAlike) {
    const RunResult help = RunVelmora({"render", "--help"}, d);
    EXPECT_NE(help.out.find("Render depth: 8 or 32 (default: 32 when an input holds more than 8 "
                            "bits a sample or the output is a float format (EXR, HDR), else 8)"),
              std::string::npos)
        << help.out;
    const std::string readme = ReadText(std::string(VELMORA_SOURCE_DIR) + "/README.md");
    const size_t row = readme.find("| `--depth 8\\|32` |");
    ASSERT_NE(row, std::string::npos);
    const std::string text = readme.substr(row, readme.find('\n', row) - row);
    EXPECT_NE(text.find("by default 32 (float) when an input is deeper than 8 bits"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("or the output is a float format"), std::string::npos) << text;
    EXPECT_NE(text.find("else 8"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora_test
