// The samples the front ends hand the effect: whatever a file or a host held
// (NaN, infinities, subnormals, values near float's end), the effect gets
// numbers it can compute with, and the frame is the frame of those numbers.
// Each case renders in every view, at both depths through the command and
// through the GEGL operation, and must equal the render of the same layers
// written with the usable values, with no NaN or infinity anywhere.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "driver/usable_samples.h"
#include "support/cli_runner.h"
#include "support/open_hosts.h"

namespace velmora_test {
namespace {

using velmora_driver::kLargestSample;

// A quiet NaN compares unequal to everything, itself included, so the checks below use bit
// comparison or std::isfinite rather than == on a single sample.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Below FLT_MIN (about 1.18e-38) but not zero, and its reciprocal, 1e39, is past FLT_MAX (about
// 3.4e38).
constexpr float kSubnormal = 1e-39f;
// Rounds to the lowest positive float there is, 2 to the power -149, so both ends of the subnormal
// range are near a case.
constexpr float kSmallestSubnormal = 1e-45f;

// ---------------------------------------------------------------- the rule
struct SampleCase {
    float in;
    // What the sample becomes as a colour: the sign stays, the size is held to kLargestSample.
    float colour;
    // What the same sample becomes as an alpha, which is also held to [0, 1]: 3 gives 1 and -0.25
    // gives 0.
    float alpha;
};

// An infinity becomes 0 in both roles, not the bound, while a finite value past the bound is
// clamped: FLT_MAX gives kLargestSample as a colour and 1 as an alpha. FLT_MIN, the smallest
// normal value, must come through untouched, and anything nearer zero becomes positive zero.
const SampleCase kSamples[] = {
    {0.5f, 0.5f, 0.5f},
    {-0.25f, -0.25f, 0.0f},
    {3.0f, 3.0f, 1.0f},
    {0.0f, 0.0f, 0.0f},
    {-0.0f, 0.0f, 0.0f},
    {FLT_MIN, FLT_MIN, FLT_MIN},
    {kSubnormal, 0.0f, 0.0f},
    {-kSubnormal, 0.0f, 0.0f},
    {kSmallestSubnormal, 0.0f, 0.0f},
    {kNaN, 0.0f, 0.0f},
    {-kNaN, 0.0f, 0.0f},
    {kInf, 0.0f, 0.0f},
    {-kInf, 0.0f, 0.0f},
    {kLargestSample, kLargestSample, 1.0f},
    {1e38f, kLargestSample, 1.0f},
    {FLT_MAX, kLargestSample, 1.0f},
    {-FLT_MAX, -kLargestSample, 0.0f},
};

// Compares bits, so -0.0 and 0.0 differ here though == calls them equal. That is what makes the
// table's -0.0 row, and the negative subnormal one, demand a positive zero.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(UsableSamplesTest, EachSampleIsANumberTheEffectComputesWith) {
    for (const SampleCase& c : kSamples) {
        SCOPED_TRACE(c.in);
        EXPECT_TRUE(SameFloat(velmora_driver::UsableColour(c.in), c.colour))
            << velmora_driver::UsableColour(c.in);
        EXPECT_TRUE(SameFloat(velmora_driver::UsableAlpha(c.in), c.alpha))
            << velmora_driver::UsableAlpha(c.in);
    }
}

#if defined(VELMORA_USABLE_SAMPLES_SSE)
// Holds the vector form to the same table as the scalar functions. Every ordered pair of samples
// is tried with the alpha in each of the four lanes, so a lane that took its neighbour's value or
// the wrong role would show.
TEST(UsableSamplesTest, FourLanesAtOnceGiveEachLanesSample) {
    for (int alpha_lane = 0; alpha_lane < 4; ++alpha_lane) {
        const velmora_driver::UsableLanes usable(alpha_lane);
        for (const SampleCase& a : kSamples)
            for (const SampleCase& b : kSamples) {
                // The first sample of the pair sits in lanes 0 and 2, the second in 1 and 3; the
                // choice by k % 2 below relies on this layout.
                const float in[4] = {a.in, b.in, a.in, b.in};
                float out[4];
                _mm_storeu_ps(out, usable(_mm_loadu_ps(in)));
                for (int k = 0; k < 4; ++k) {
                    const SampleCase& c = k % 2 ? b : a;
                    EXPECT_TRUE(SameFloat(out[k], k == alpha_lane ? c.alpha : c.colour))
                        << "lane " << k << " of " << c.in << " gave " << out[k];
                }
            }
    }
}
#endif

// The colour is divided by its alpha before the bound applies: 0.25 over alpha 0.5 becomes 0.5,
// while 0.25 over 1e-30 would be 2.5e29 and ends at kLargestSample. An alpha that counts as zero
// clears the whole pixel, whatever its colour held.
TEST(UsableSamplesTest, AssociatedColourIsDividedOutAndKeptWithinTheBound) {
    struct Case {
        PF_PixelFloat in;  // alpha, red, green, blue
        PF_PixelFloat straight;
    } cases[] = {
        {{0.5f, 0.25f, 0.5f, 0.0f}, {0.5f, 0.5f, 1.0f, 0.0f}},
        // A subnormal alpha is none: its reciprocal is infinite.
        {{kSubnormal, 0.25f, kSubnormal, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        // A tiny but normal alpha straightens beyond the bound.
        {{1e-30f, 0.25f, -1e-10f, 0.0f}, {1e-30f, kLargestSample, -kLargestSample, 0.0f}},
        {{kNaN, 0.25f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{1.0f, kNaN, kInf, 1e38f}, {1.0f, 0.0f, 0.0f, kLargestSample}},
    };
    for (const Case& c : cases) {
        // MakeUsable works in place, so it gets a copy and the failure message can still print the
        // input.
        PF_PixelFloat p = c.in;
        velmora_driver::MakeUsable(p, /*associated=*/true);
        EXPECT_TRUE(SameFloat(p.alpha, c.straight.alpha) && SameFloat(p.red, c.straight.red) &&
                    SameFloat(p.green, c.straight.green) && SameFloat(p.blue, c.straight.blue))
            << c.in.alpha << " " << c.in.red << " " << c.in.green << " " << c.in.blue << " gave "
            << p.alpha << " " << p.red << " " << p.green << " " << p.blue;
    }
}

// ---------------------------------------------------------------- the front ends
constexpr int kWidth = 64, kHeight = 48;

// RGBA as an EXR stores it: colour multiplied by alpha.
Pixels Stored(const Pixels& straight) {
    Pixels p = straight;
    for (size_t i = 0; i + 3 < p.data.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) p.data[i + c] *= p.data[i + 3];
    return p;
}

// Writes the samples as they are given, so the colour must already be multiplied by alpha. An
// ASSERT here leaves only this function, but the fatal failure it records in SetUp keeps
// GoogleTest from running the test body.
void WriteStoredExr(const std::string& path, const Pixels& stored) {
    OIIO::ImageSpec spec(stored.width, stored.height, 4, OIIO::TypeDesc::FLOAT);
    spec.alpha_channel = 3;
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, stored.data.data()));
    ASSERT_TRUE(out->close());
}

// Points at the four floats of one pixel, red first. The caller keeps x and y inside the picture;
// the pointer holds until the data vector is resized.
float* PixelAt(Pixels& p, int x, int y) {
    return &p.data[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
}

// Fills whole rows from first up to, but not including, first + count: 20 and 4 cover rows 20 to
// 23.
void SetRows(Pixels& p, int first, int count, const float rgba[4]) {
    for (int y = first; y < first + count; ++y)
        for (int x = 0; x < p.width; ++x) std::copy(rgba, rgba + 4, PixelAt(p, x, y));
}

// Layers as stored, as a file (or a host) holds them with the values of
// the case, and as they hold the usable values the effect is to get.
struct Layers {
    Pixels foreground, background;
};

// Both functions start from equal copies of the same layers and must touch the same pixels, or the
// two renders would differ for a reason other than the samples.
struct FrontEndCase {
    const char* name;
    std::function<void(Layers&)> unusable;
    std::function<void(Layers&)> usable;
};

// GoogleTest finds this by the type's namespace and prints the case's name in place of the
// object's bytes.
void PrintTo(const FrontEndCase& c, std::ostream* os) { *os << c.name; }

const FrontEndCase kCases[] = {
    {"SubnormalStripeInTheForeground",
     [](Layers& l) {
         const float a[4] = {kSubnormal, kSubnormal, kSubnormal, kSubnormal};
         const float b[4] = {kSmallestSubnormal, kSmallestSubnormal, kSmallestSubnormal,
                             kSmallestSubnormal};
         SetRows(l.foreground, 20, 2, a);
         SetRows(l.foreground, 22, 2, b);
     },
     [](Layers& l) {
         const float none[4] = {0, 0, 0, 0};
         SetRows(l.foreground, 20, 4, none);
     }},
    {"ColourOverASubnormalAlpha",
     [](Layers& l) {
         // The colours are ordinary numbers; only the alpha is subnormal. Dividing by it would
         // take 0.5 to 5e38, past float's end, so the pixel is expected to be clear.
         const float c[4] = {0.25f, 0.5f, 0.125f, kSubnormal};
         SetRows(l.foreground, 20, 4, c);
     },
     [](Layers& l) {
         const float none[4] = {0, 0, 0, 0};
         SetRows(l.foreground, 20, 4, none);
     }},
    {"BrightBackground",
     [](Layers& l) {
         // Finite, but the sum of two samples of 3e38 is already infinite. Alpha is 1, so dividing
         // it out leaves the colours as they are and only the bound acts.
         const float bright[4] = {1e38f, 3e38f, 1e38f, 1.0f};
         SetRows(l.background, 0, kHeight, bright);
     },
     [](Layers& l) {
         const float bound[4] = {kLargestSample, kLargestSample, kLargestSample, 1.0f};
         SetRows(l.background, 0, kHeight, bound);
     }},
    {"OneNaNAndInfinitiesInTheBackground",
     [](Layers& l) {
         const float nan[4] = {kNaN, kNaN, kNaN, kNaN};
         std::copy(nan, nan + 4, PixelAt(l.background, 30, 20));
         // An infinite colour sample costs only itself: the usable layer below zeroes this one
         // channel and keeps the pixel's others.
         PixelAt(l.background, 5, 5)[0] = kInf;
         PixelAt(l.background, 6, 40)[1] = -kInf;
         // A NaN alpha, unlike a bad colour, takes the whole pixel with it, so its usable
         // counterpart is four zeros.
         PixelAt(l.background, 50, 10)[3] = kNaN;
     },
     [](Layers& l) {
         const float none[4] = {0, 0, 0, 0};
         std::copy(none, none + 4, PixelAt(l.background, 30, 20));
         PixelAt(l.background, 5, 5)[0] = 0;
         PixelAt(l.background, 6, 40)[1] = 0;
         std::copy(none, none + 4, PixelAt(l.background, 50, 10));
     }},
};

bool AllFinite(const Pixels& p) {
    for (float v : p.data)
        if (!std::isfinite(v)) return false;
    return true;
}

// The largest difference relative to the sample's size (the bright cases'
// frames hold millions).
float MaxRelativeDifference(const Pixels& a, const Pixels& b) {
    // Infinity exceeds any tolerance, so pictures of different shapes fail the caller's comparison
    // without a separate check.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || !a.Valid())
        return INFINITY;
    // Samples up to 1 in size are compared absolutely, larger ones by ratio: 2000010 against
    // 2000000 gives 5e-6. A NaN term leaves worst as it was, because std::max keeps its first
    // argument when the comparison is false; callers therefore check AllFinite as well.
    float worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        worst =
            std::max(worst, std::fabs(a.data[i] - b.data[i]) / std::max(1.0f, std::fabs(b.data[i])));
    return worst;
}

const char* const kViews[] = {"Background", "Wrap Matte", "Wrap Solo", "Wrap on Black",
                              "Final Composite"};

class UsableSamplesFrontEndTest : public ::testing::TestWithParam<FrontEndCase> {
protected:
    void SetUp() override {
        const FrontEndCase& c = GetParam();
        Layers unusable{Stored(ForegroundLayer(kWidth, kHeight)),
                        Stored(BackgroundLayer(kWidth, kHeight, /*hdr=*/true))};
        // Copied before either function runs, so the usable layers never hold the case's bad
        // values.
        Layers usable = unusable;
        c.unusable(unusable);
        c.usable(usable);
        WriteStoredExr(d + "/fg.exr", unusable.foreground);
        WriteStoredExr(d + "/bg.exr", unusable.background);
        WriteStoredExr(d + "/fg-usable.exr", usable.foreground);
        WriteStoredExr(d + "/bg-usable.exr", usable.background);
    }
    TempDir dir;
    // Declared after dir because members are initialised in order and this one reads dir.
    const std::string d = dir.path();
};

// Every view (the contact sheet holds the five and the composition), both
// depths, with and without the background, and the composite.
TEST_P(UsableSamplesFrontEndTest, TheCommandRendersTheUsableValuesFrame) {
    struct Run {
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<Run> runs;
    for (const char* depth : {"8", "32"}) {
        const std::vector<std::string> common{"-q", "--depth", depth, "-d", "float"};
        // Appends two runs that differ only in their input and output files, the case's values
        // first and the usable ones next. The comparison below depends on that order. For "views"
        // at depth 8 the outputs are views8.exr and views8-usable.exr.
        const auto add = [&](const std::string& name, const std::vector<std::string>& layers,
                             const std::vector<std::string>& more) {
            for (const char* which : {"", "-usable"}) {
                std::vector<std::string> args{"render"};
                // The layers come as pairs of option and file stem, so the list must have an even
                // length.
                for (size_t k = 0; k < layers.size(); k += 2)
                    args.insert(args.end(), {layers[k], d + "/" + layers[k + 1] + which + ".exr"});
                args.insert(args.end(), {"-o", d + "/" + name + depth + which + ".exr"});
                args.insert(args.end(), common.begin(), common.end());
                args.insert(args.end(), more.begin(), more.end());
                runs.push_back({name + depth + which, args});
            }
        };
        add("views", {"-f", "fg", "-b", "bg"}, {"--view", "all", "--sheet-width", "0"});
        add("alone", {"-f", "fg"}, {"--view", "all", "--sheet-width", "0"});
        add("composite", {"-f", "fg", "-b", "bg"}, {"--composite"});
    }
    std::vector<std::vector<std::string>> args;
    for (const Run& r : runs) args.push_back(r.args);
    // All the renders are started before the first is waited for, and started[k] belongs to
    // runs[k].
    std::vector<std::unique_ptr<VelmoraProcess>> started = StartEach(args, d);
    for (size_t k = 0; k < started.size(); ++k) {
        const RunResult r = started[k]->Wait();
        ASSERT_EQ(r.code, 0) << runs[k].name << ": " << r.err;
    }
    // Steps over pairs: k is the render of the case's values, k + 1 that of the usable ones.
    for (size_t k = 0; k < runs.size(); k += 2) {
        SCOPED_TRACE(runs[k].name);
        const Pixels frame = ReadPixels(d + "/" + runs[k].name + ".exr");
        const Pixels expected = ReadPixels(d + "/" + runs[k + 1].name + ".exr");
        ASSERT_TRUE(frame.Valid() && expected.Valid());
        // Needed beside the equality, which two frames with the same infinities would pass.
        EXPECT_TRUE(AllFinite(frame));
        // Exact, with no tolerance: both frames come from the same command with the same options,
        // so equal samples must give equal frames. The relative difference only informs the
        // message.
        EXPECT_TRUE(frame.data == expected.data) << MaxRelativeDifference(frame, expected);
    }
}

// A view's name as GEGL's enum nick: "Wrap on Black" is wrap-on-black.
std::string Nick(const std::string& label) {
    std::string nick;
    // The cast matters because std::tolower is undefined for a negative char other than EOF.
    for (char c : label) nick += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return nick;
}

// GEGL hands the operation whatever its graph made of the files: the same
// values, straightened by babl rather than by the command's reader.
TEST_P(UsableSamplesFrontEndTest, TheGeglOperationRendersTheUsableValuesFrame) {
    VELMORA_NEEDS_FRONT_END(VELMORA_GEGL_BUILT, "the GEGL operation");
    VELMORA_NEEDS_HOST("gegl", "gegl");
    std::vector<std::vector<std::string>> references;
    for (const char* view : kViews)
        references.push_back({"render", "-f", "@/fg-usable.exr", "-b", "@/bg-usable.exr", "-o",
                              "@/velmora-" + Nick(view) + ".exr", "-q", "--view", view,
                              "--foreground-collapse", "--background-collapse"});
    // The reference renders are started here and waited for only after the gegl runs, so they can
    // proceed meanwhile.
    std::vector<std::unique_ptr<VelmoraProcess>> started = StartEach(references, d);
    for (const char* view : kViews) {
        SCOPED_TRACE(view);
        const std::string nick = Nick(view);
        // The foreground file feeds the operation's input, and the bracketed chain loads the
        // background into its aux pad.
        const RunResult gegl = RunOpenHost(
            "gegl",
            {d + "/fg.exr", "-o", d + "/gegl-" + nick + ".exr", "--", "velmora:light-wrap",
             "view=" + nick, "aux=[", "exr-load", "path=" + d + "/bg.exr", "]"},
            d, "gegl-" + nick);
        ASSERT_EQ(gegl.code, 0) << gegl.err;
        // A zero exit status is not enough: messages that name the operation fail the test too.
        EXPECT_EQ(gegl.err.find("velmora:light-wrap"), std::string::npos) << gegl.err;
    }
    for (size_t k = 0; k < started.size(); ++k) {
        const RunResult r = started[k]->Wait();
        ASSERT_EQ(r.code, 0) << r.err;
    }
    for (const char* view : kViews) {
        SCOPED_TRACE(view);
        const Pixels frame = ReadPixels(d + "/gegl-" + Nick(view) + ".exr");
        const Pixels expected = ReadPixels(d + "/velmora-" + Nick(view) + ".exr");
        ASSERT_TRUE(frame.Valid() && expected.Valid());
        EXPECT_TRUE(AllFinite(frame));
        // The bound is relative, so a sample of two million may be off by 20, one below 1 by
        // 0.00001.
        EXPECT_LE(
            MaxRelativeDifference(ClearedWhereTransparent(frame), ClearedWhereTransparent(expected)),
            1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsableSamplesFrontEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FrontEndCase>& info) {
                             // Becomes part of the test's name, so each case's name must be unique
                             // and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora_test
