// velmora:light-wrap in GEGL's own gegl command: two float EXR layers through
// the operation give what `velmora render` gives for the same settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/open_hosts.h"

namespace velmora_test {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> properties;    // gegl's property=value
    std::vector<std::string> settings;      // the same as velmora render's --set
    std::vector<std::string> aux_ops = {};  // after the background's loader
    std::vector<std::string> options = {};  // velmora render's, for the same
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GeglOperationTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        VELMORA_NEEDS_FRONT_END(VELMORA_GEGL_BUILT, "the GEGL operation");
        VELMORA_NEEDS_HOST("gegl", "gegl");
        WriteExr(d + "/fg.exr", ForegroundLayer(160, 96));
        WriteExr(d + "/bg.exr", BackgroundLayer(160, 96, /*hdr=*/true));
    }
    // gegl.exr as velmora.exr, where anything shows (GEGL keeps a trace of
    // the straight colour under no alpha), within float rounding.
    Pixels ExpectSameFrames() {
        const Pixels from_gegl = ClearedWhereTransparent(ReadPixels(d + "/gegl.exr"));
        const Pixels from_velmora = ClearedWhereTransparent(ReadPixels(d + "/velmora.exr"));
        EXPECT_TRUE(from_gegl.Valid() && from_velmora.Valid());
        EXPECT_LE(MaxDifference(from_gegl, from_velmora), 1e-5f);
        return from_gegl;
    }
    TempDir dir;
    const std::string d = dir.path();
};

TEST_P(GeglOperationTest, RendersWhatTheCommandRendersAtFloat) {
    const Case& c = GetParam();
    // The properties come before the aux chain: after it they would be the
    // loader's.
    std::vector<std::string> gegl_args{d + "/fg.exr", "-o", d + "/gegl.exr", "--",
                                       "velmora:light-wrap"};
    gegl_args.insert(gegl_args.end(), c.properties.begin(), c.properties.end());
    gegl_args.insert(gegl_args.end(), {"aux=[", "exr-load", "path=" + d + "/bg.exr"});
    gegl_args.insert(gegl_args.end(), c.aux_ops.begin(), c.aux_ops.end());
    gegl_args.push_back("]");
    const RunResult gegl = RunOpenHost("gegl", gegl_args, d);
    ASSERT_EQ(gegl.code, 0) << gegl.err;
    EXPECT_EQ(gegl.err.find("velmora:light-wrap"), std::string::npos) << gegl.err;

    // GEGL's layers lie in the space of its canvas: collapsed, as the host says.
    std::vector<std::string> render{"render",
                                    "-f",
                                    d + "/fg.exr",
                                    "-b",
                                    d + "/bg.exr",
                                    "-o",
                                    d + "/velmora.exr",
                                    "-q",
                                    "--foreground-collapse",
                                    "--background-collapse"};
    for (const std::string& s : c.settings) render.insert(render.end(), {"--set", s});
    render.insert(render.end(), c.options.begin(), c.options.end());
    const RunResult velmora = RunVelmora(render, d);
    ASSERT_EQ(velmora.code, 0) << velmora.err;

    const Pixels from_gegl = ExpectSameFrames();
    // The effect did something: the result is not the foreground.
    EXPECT_GT(MaxDifference(from_gegl, ReadPixels(d + "/fg.exr")), 0.05f);
}

// Without an aux the frame renders without a background, and the effect's
// developer diagnostic about the background it lacks reaches neither gegl's
// standard output (where a pipeline's data may go) nor its messages.
TEST_F(GeglOperationTest, WithoutAnAuxNothingOfTheEffectsDiagnosticsIsShown) {
    for (const char* view : {"final-composite", "wrap-matte"}) {
        SCOPED_TRACE(view);
        const RunResult gegl = RunOpenHost("gegl",
                                           {d + "/fg.exr", "-o", d + "/gegl.exr", "--",
                                            "velmora:light-wrap", std::string("view=") + view},
                                           d);
        ASSERT_EQ(gegl.code, 0) << gegl.err;
        EXPECT_EQ(gegl.out.find("QV_EffectWorld"), std::string::npos) << gegl.out;
        EXPECT_EQ(gegl.err.find("velmora"), std::string::npos) << gegl.err;
        const RunResult velmora = RunVelmora(
            {"render", "-f", d + "/fg.exr", "-o", d + "/velmora.exr", "-q", "--foreground-collapse",
             "--view", view == std::string("wrap-matte") ? "Wrap Matte" : "Final Composite"},
            d);
        ASSERT_EQ(velmora.code, 0) << velmora.err;
        ExpectSameFrames();
    }
}

// What GIMP's GEGL tool shows of the operation: its title, description and
// categories (none that the tool leaves out), each property's tooltip and
// the sliders' UI range.
TEST_F(GeglOperationTest, TellsGimpWhatItShows) {
    const RunResult info = RunOpenHost("gegl", {"--info", "velmora:light-wrap"}, d);
    ASSERT_EQ(info.code, 0) << info.err;
    for (const char* shown :
         {"title                Velmora Light Wrap", "categories           light:blend",
          "description          Wraps the input in the blurred light of the aux layer",
          "Wrap Width: the slider 0 to 500, values 0 to 2000",
          "Blend Mode: Over, Under, Screen, Add, Lighten,", "Auto Detect Gamma: on or off"})
        EXPECT_NE(info.out.find(shown), std::string::npos) << shown << "\n" << info.out;
    for (const char* left_out : {"compositors", "hidden", "programming"})
        EXPECT_EQ(info.out.find(std::string("categories           ") + left_out), std::string::npos);
}

// An aux without end (gegl:color) is asked for under the input only.
TEST_F(GeglOperationTest, AnEndlessAuxIsTakenUnderTheInput) {
    Pixels red = BackgroundLayer(160, 96);
    for (size_t i = 0; i < red.data.size(); i += 4)
        for (size_t c = 0; c < 4; ++c) red.data[i + c] = c == 0 || c == 3 ? 1.0f : 0.0f;
    WriteExr(d + "/red.exr", red);
    const RunResult gegl =
        RunOpenHost("gegl",
                    {d + "/fg.exr", "-o", d + "/gegl.exr", "--", "velmora:light-wrap", "aux=[",
                     "color", "value=rgb(1,0,0)", "]"},
                    d, "gegl", std::chrono::seconds(120));
    ASSERT_EQ(gegl.code, 0) << "gegl did not finish: " << gegl.err;
    const RunResult velmora =
        RunVelmora({"render", "-f", d + "/fg.exr", "-b", d + "/red.exr", "-o", d + "/velmora.exr",
                    "-q", "--foreground-collapse", "--background-collapse"},
                   d);
    ASSERT_EQ(velmora.code, 0) << velmora.err;
    ExpectSameFrames();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GeglOperationTest,
    ::testing::Values(Case{"Defaults", {}, {}},
                      Case{"WiderWrapAdded",
                           {"wrap-width=250", "blend-mode=add"},
                           {"Wrap Width=250", "Blend Mode=Add"}},
                      Case{"LinearTintedBiased",
                           {"auto-detect-gamma=false", "gamma-correction=true", "tint-saturation=40",
                            "bias-amount=60"},
                           {"Auto Detect Gamma=off", "Gamma Correction=on", "Tint / Saturation=40",
                            "Bias Amount=60"}},
                      Case{"WrapSoloView",
                           {"view=wrap-solo", "background-blur=30"},
                           {"View=Wrap Solo", "Background Blur=30"}},
                      // The aux pad's place is the background layer's.
                      Case{"BackgroundMoved",
                           {},
                           {},
                           {"translate", "x=24", "y=-10"},
                           {"--background-offset", "24,-10"}},
                      // Numbers inside a property's range but too small for the effect to
                      // read are the nearest it takes, not a refused frame.
                      Case{"SubnormalPropertiesTakeTheNearestValue",
                           {"bias-exposure=1e-320", "exposure=4.9e-324", "bias-amount=60"},
                           {"Bias Exposure=0", "Exposure=0", "Bias Amount=60"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora_test
