// velmora_light_wrap, the frei0r mixer, in MLT's melt (as a transition of a
// project file such as Kdenlive and Shotcut save) and in GStreamer's
// gst-launch-1.0: each frame gives what `velmora render` gives at 8 bits for
// that frame's settings; velmora_light_wrap_composite, in Kdenlive's order,
// what `velmora render --composite` gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/open_hosts.h"

namespace velmora_test {
namespace {

constexpr int kWidth = 96, kHeight = 64;

// The two mixers: the element first and the effect's layer out, or the
// plate first (the lower track, as Kdenlive's compositions hand it over)
// and the element over the plate out.
enum class Mixer { kLayer, kComposite };

void PrintTo(Mixer mixer, std::ostream* os) {
    *os << (mixer == Mixer::kComposite ? "velmora_light_wrap_composite" : "velmora_light_wrap");
}

class Frei0rMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELMORA_NEEDS_FRONT_END(VELMORA_FREI0R_BUILT, "the frei0r plug-in");
        WritePixels(d + "/fg.png", ForegroundLayer(kWidth, kHeight));
        WritePixels(d + "/bg.png", BackgroundLayer(kWidth, kHeight));
    }

    // What the command renders of the two layers with `settings`.
    Pixels Expected(const std::vector<std::string>& settings, const std::string& name,
                    Mixer mixer = Mixer::kLayer) {
        std::vector<std::string> args{"render",
                                      "-f",
                                      d + "/fg.png",
                                      "-b",
                                      d + "/bg.png",
                                      "-o",
                                      d + "/" + name,
                                      "-q",
                                      "--foreground-collapse",
                                      "--background-collapse"};
        if (mixer == Mixer::kComposite) args.push_back("--composite");
        for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadPixels(d + "/" + name);
    }

    // A project as Shotcut saves one: the plate on the lower track, the keyed
    // element above it, the transition taking the element as its first
    // input (a_track) and the plate as its second, over `frames` frames. The
    // composite mixer takes them as a Kdenlive composition does: the lower
    // track as a_track, its own as b_track.
    std::string WriteProject(int frames, const std::string& wrap_width, const std::string& more,
                             Mixer mixer = Mixer::kLayer) {
        const bool composite = mixer == Mixer::kComposite;
        const std::string last = std::to_string(frames - 1);
        const std::string path = d + "/project.mlt";
        std::ofstream(path) << R"(<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="main_bin">
  <profile description="test" width=")"
                            << kWidth << R"(" height=")" << kHeight << R"("
           progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num=")"
                            << kWidth << R"(" display_aspect_den=")" << kHeight << R"("
           frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
  <producer id="plate" in="0" out=")"
                            << last << R"(">
    <property name="resource">)"
                            << d << R"(/bg.png</property>
    <property name="mlt_service">avformat</property>
  </producer>
  <producer id="element" in="0" out=")"
                            << last << R"(">
    <property name="resource">)"
                            << d << R"(/fg.png</property>
    <property name="mlt_service">avformat</property>
  </producer>
  <playlist id="V1"><entry producer="plate" in="0" out=")"
                            << last << R"("/></playlist>
  <playlist id="V2"><entry producer="element" in="0" out=")"
                            << last << R"("/></playlist>
  <tractor id="tractor0" in="0" out=")"
                            << last << R"(">
    <track producer="V1"/>
    <track producer="V2"/>
    <transition id="transition0" in="0" out=")"
                            << last << R"(">
      <property name="a_track">)"
                            << (composite ? 0 : 1) << R"(</property>
      <property name="b_track">)"
                            << (composite ? 1 : 0) << R"(</property>
      <property name="mlt_service">frei0r.velmora_light_wrap)"
                            << (composite ? "_composite" : "") << R"(</property>
      <property name="Wrap Width">)"
                            << wrap_width << R"(</property>
      )" << more << R"(
    </transition>
  </tractor>
</mlt>
)";
        return path;
    }

    RunResult Melt(const std::string& project) {
        return RunOpenHost("melt",
                           {project, "-consumer", "avformat:" + d + "/melt.%03d.png", "real_time=0",
                            "vcodec=png", "pix_fmt=rgba"},
                           d, "melt");
    }

    TempDir dir;
    const std::string d = dir.path();
};

// A number as the command reads it back exactly.
std::string Exactly(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The layer over the plate, a plain Over of straight colour: what the
// composite mixer shows where the effect cannot render.
Pixels Over(const Pixels& layer, const Pixels& plate) {
    Pixels out = layer;
    for (size_t i = 0; i + 3 < out.data.size(); i += 4) {
        const float a = layer.data[i + 3], under = plate.data[i + 3] * (1 - a);
        const float alpha = a + under;
        out.data[i + 3] = alpha;
        if (alpha > 0)
            for (size_t c = 0; c < 3; ++c)
                out.data[i + c] = (layer.data[i + c] * a + plate.data[i + c] * under) / alpha;
    }
    return out;
}

class Frei0rMixersTest : public Frei0rMixerTest, public ::testing::WithParamInterface<Mixer> {};

TEST_P(Frei0rMixersTest, MeltRendersEachKeyframedFrameAsTheCommandDoes) {
    VELMORA_NEEDS_HOST("melt", "melt");
    const Mixer mixer = GetParam();
    // Wrap Width from 0.05 to 0.5 of its slider (0 to 500) over ten frames.
    const RunResult melt = Melt(WriteProject(10, "0=0.05;9=0.5", "", mixer));
    ASSERT_EQ(melt.code, 0) << melt.err;
    for (int f = 0; f < 10; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        char name[32];
        std::snprintf(name, sizeof name, "/melt.%03d.png", f + 1);
        const Pixels from_melt = ReadPixels(d + name);
        const double p = 0.05 + (0.5 - 0.05) * f / 9.0;
        const Pixels expected = Expected({"Wrap Width=" + Exactly(500 * p)},
                                         "expected" + std::to_string(f) + ".png", mixer);
        ASSERT_TRUE(from_melt.Valid() && expected.Valid());
        EXPECT_LE(MaxDifference(from_melt, expected), 1.0f / 255 + 1e-6f);
    }
    // The keyframes took: the first and last frames differ.
    EXPECT_GT(MaxDifference(ReadPixels(d + "/melt.001.png"), ReadPixels(d + "/melt.010.png")), 0.02f);
}

TEST_P(Frei0rMixersTest, MeltCuttingFramesIntoStripsIsRefusedNotBlurredPerStrip) {
    VELMORA_NEEDS_HOST("melt", "melt");
    const Mixer mixer = GetParam();
    const Pixels foreground = ReadPixels(d + "/fg.png");
    const Pixels passed = mixer == Mixer::kComposite ? Over(foreground, ReadPixels(d + "/bg.png"))
                                                     : foreground;
    for (const char* threads : {"2", "4"}) {
        SCOPED_TRACE(std::string("threads=") + threads);
        const RunResult melt = Melt(WriteProject(
            2, "0.3", std::string("<property name=\"threads\">") + threads + "</property>", mixer));
        ASSERT_EQ(melt.code, 0) << melt.err;
        EXPECT_NE(melt.err.find("refusing frames cut into strips"), std::string::npos) << melt.err;
        for (const char* frame : {"/melt.001.png", "/melt.002.png"})
            EXPECT_LE(MaxDifference(ReadPixels(d + frame), passed),
                      mixer == Mixer::kComposite ? 0.5f / 255 + 1e-6f : 0.0f)
                << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Mixers, Frei0rMixersTest,
                         ::testing::Values(Mixer::kLayer, Mixer::kComposite),
                         [](const ::testing::TestParamInfo<Mixer>& info) {
                             return info.param == Mixer::kComposite ? "Composite" : "Layer";
                         });

// A parameter that is no number (a project's text, a host's arithmetic) is
// said once, in words, and the frames keep the parameter's value.
TEST_F(Frei0rMixerTest, MeltNaNParameterIsSaidOnceAndTheValueKept) {
    VELMORA_NEEDS_HOST("melt", "melt");
    const RunResult melt = Melt(WriteProject(3, "nan", ""));
    ASSERT_EQ(melt.code, 0) << melt.err;
    const std::string said =
        "velmora_light_wrap: Wrap Width: the host passed NaN, which is not a number; the "
        "parameter keeps its value\n";
    size_t count = 0;
    for (size_t at = melt.err.find(said); at != std::string::npos; at = melt.err.find(said, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << melt.err;
    EXPECT_EQ(melt.err.find("null"), std::string::npos) << melt.err;
    const Pixels expected = Expected({}, "expected.png");
    for (const char* frame : {"/melt.001.png", "/melt.003.png"}) {
        const Pixels from_melt = ReadPixels(d + frame);
        ASSERT_TRUE(from_melt.Valid() && expected.Valid()) << frame;
        EXPECT_LE(MaxDifference(from_melt, expected), 1.0f / 255 + 1e-6f) << frame;
    }
}

// Tint / Saturation is the parameter Tint/Saturation; projects naming it by
// its label, as they did before, still set it.
TEST_F(Frei0rMixerTest, MeltSetsTintUnderEitherName) {
    VELMORA_NEEDS_HOST("melt", "melt");
    const Pixels expected = Expected({"Wrap Width=150", "Tint / Saturation=40"}, "expected.png");
    for (const char* name : {"Tint/Saturation", "Tint / Saturation"}) {
        SCOPED_TRACE(name);
        const RunResult melt = Melt(
            WriteProject(1, "0.3", std::string("<property name=\"") + name + "\">0.7</property>"));
        ASSERT_EQ(melt.code, 0) << melt.err;
        const Pixels from_melt = ReadPixels(d + "/melt.001.png");
        ASSERT_TRUE(from_melt.Valid() && expected.Valid());
        EXPECT_LE(MaxDifference(from_melt, expected), 1.0f / 255 + 1e-6f);
    }
}

// A host's value for a popup picks the nearest choice, one below 0 or above
// 1 the first or the last (MLT passes a project's numbers as they stand).
struct PopupCase {
    const char* name;
    const char* blend_mode;
    const char* view;
    std::vector<std::string> settings;  // the command's
};

void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class Frei0rPopupTest : public Frei0rMixerTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(Frei0rPopupTest, MeltsPopupValueIsTheNearestChoice) {
    VELMORA_NEEDS_HOST("melt", "melt");
    const PopupCase& c = GetParam();
    const RunResult melt =
        Melt(WriteProject(1, "0.3",
                          std::string("<property name=\"Blend Mode\">") + c.blend_mode +
                              "</property><property name=\"View\">" + c.view + "</property>"));
    ASSERT_EQ(melt.code, 0) << melt.err;
    std::vector<std::string> settings{"Wrap Width=150"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    const Pixels from_melt = ReadPixels(d + "/melt.001.png");
    const Pixels expected = Expected(settings, "expected.png");
    ASSERT_TRUE(from_melt.Valid() && expected.Valid());
    EXPECT_LE(MaxDifference(from_melt, expected), 1.0f / 255 + 1e-6f);
    // Not the defaults' frame: the choice took.
    EXPECT_GT(MaxDifference(from_melt, Expected({"Wrap Width=150"}, "defaults.png")), 0.02f);
}

// Blend Mode's seven choices lie at 0, 1/6, ... 1, View's five at 0, 1/4, ... 1.
INSTANTIATE_TEST_SUITE_P(
    Values, Frei0rPopupTest,
    ::testing::Values(
        PopupCase{
            "BetweenChoicesNearerTheUpper", "0.45", "0.4", {"Blend Mode=Add", "View=Wrap Solo"}},
        PopupCase{
            "BetweenChoicesNearerTheLower", "0.74", "0.6", {"Blend Mode=Lighten", "View=Wrap Solo"}},
        PopupCase{"BelowTheFirst", "-0.3", "-2", {"Blend Mode=Over", "View=Background"}},
        PopupCase{"BeyondTheLast", "1.7", "0.8", {"Blend Mode=Soft Light", "View=Wrap on Black"}}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

struct GstCase {
    const char* name;
    std::vector<std::string> properties;  // the element's, 0 to 1
    std::vector<std::string> settings;    // the command's
};

void PrintTo(const GstCase& c, std::ostream* os) { *os << c.name; }

class Frei0rGstreamerTest : public Frei0rMixerTest, public ::testing::WithParamInterface<GstCase> {};

TEST_P(Frei0rGstreamerTest, OneFrameThroughTheMixerElementIsTheCommandsFrame) {
    VELMORA_NEEDS_HOST("gst-launch-1.0", "gstreamer1.0-tools");
    const GstCase& c = GetParam();
    std::vector<std::string> args{"-q", "frei0r-mixer-velmora-light-wrap", "name=wrap"};
    args.insert(args.end(), c.properties.begin(), c.properties.end());
    args.insert(args.end(),
                {"!", "videoconvert", "!", "pngenc", "!", "filesink", "location=" + d + "/gst.png"});
    // The foreground into the first input, the background into the second,
    // each with the caps the README pins (the mixer refuses inputs whose caps
    // differ).
    for (const std::string input : {"fg", "bg"})
        args.insert(args.end(), {"filesrc", "location=" + d + "/" + input + ".png", "!", "pngdec",
                                 "!", "imagefreeze", "num-buffers=1", "!", "videoconvert", "!",
                                 "video/x-raw,format=RGBA,colorimetry=sRGB", "!",
                                 input == "fg" ? "wrap.sink_0" : "wrap.sink_1"});
    const RunResult gst = RunOpenHost("gst-launch-1.0", args, d, "gst");
    ASSERT_EQ(gst.code, 0) << gst.err;
    const Pixels from_gst = ReadPixels(d + "/gst.png");
    const Pixels expected = Expected(c.settings, "expected.png");
    ASSERT_TRUE(from_gst.Valid() && expected.Valid());
    EXPECT_LE(MaxDifference(from_gst, expected), 1.0f / 255 + 1e-6f);
}

// Blend Mode's seven choices lie at 0, 1/6, ... 1: 0.5 is the fourth, Add.
INSTANTIATE_TEST_SUITE_P(
    Settings, Frei0rGstreamerTest,
    ::testing::Values(
        GstCase{"Defaults", {}, {}},
        GstCase{"WiderWrapAdded",
                {"wrap-width=0.5", "blend-mode=0.5"},
                {"Wrap Width=250", "Blend Mode=Add"}},
        GstCase{"WrapOnBlackNoAutoGamma",
                {"view=0.75", "auto-detect-gamma=false", "exposure=0.8"},
                {"View=Wrap on Black", "Auto Detect Gamma=off", "Exposure=1.6"}},
        // GStreamer writes every character but letters and digits as '-'.
        GstCase{"Tinted", {"tint-saturation=0.7"}, {"Tint / Saturation=40"}},
        GstCase{"TintedByTheFormerName", {"tint---saturation=0.7"}, {"Tint / Saturation=40"}}),
    [](const ::testing::TestParamInfo<GstCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora_test
