// Options and settings that change nothing in their request get one warning
// line each, and the requests where they do change something get none.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

// Runs the command once per table row and compares its whole error output with the one expected,
// so a missing, reworded or extra warning fails alike. Rows whose setting takes effect, or that
// pass -q, expect silence. The processes share the fixture's temporary folder, and numbered names
// keep their outputs apart. At the end the first three rows' images are compared, to show that the
// warning about an uncollapsed offset is true of the pixels.
class CliIneffectiveOptionsTest : public ::testing::Test {
protected:
    CliIneffectiveOptionsTest()
        : d(dir.path()), fg(ExampleFile("foreground.png")), bg(ExampleFile("background.jpg")) {}
    // Must stay declared before d: members are initialised in declaration order, and the
    // constructor takes d from dir.path().
    TempDir dir;
    std::string d;
    std::string fg, bg;
};

TEST_F(CliIneffectiveOptionsTest, EachOptionWithoutEffectIsOneWarningLine) {
    // Holds bare pointers for name and warning, so any std::string behind a c_str() must outlive
    // the table.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "OUT" becomes an output of the case's own
        const char* warning;            // the line after "velmora: warning: "; empty for none
    };
    // The longer messages are named locals because the table keeps only their c_str() pointers
    // until the last comparison.
    const std::string offset_uncollapsed =
        "--background-offset moves the background in the composition but not in what the "
        "effect sees: a layer without collapsed transformations (--background-uncollapsed) is "
        "rendered in its own space";
    const std::string no_background =
        "no background layer (-b): the wrap has no light to take, so the foreground renders as "
        "it is; give the plate behind it with -b";
    const std::string opaque = bg +
                               " is opaque everywhere: the wrap follows the foreground's edges and "
                               "there are none, so it renders as it is (a keyed or cut-out layer "
                               "has transparency)";
    // Two warnings in one expectation. The comparison adds the prefix once at the front and one
    // newline at the end, so the second line has to bring its own "velmora: warning: " after the
    // embedded newline.
    const std::string offset_without_background =
        no_background +
        "\nvelmora: warning: --background-offset has no effect without a "
        "background layer (-b)";
    // The first three rows are read back by index after the loop, so new rows belong behind them.
    // Several rows come in pairs, one where the option is idle and one where it counts, so that a
    // warning given every time fails too.
    const Case cases[] = {
        {"plain", {"render", "-f", fg, "-b", bg, "-o", "OUT"}, ""},
        {"offset, uncollapsed",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--background-offset", "30,20",
          "--background-uncollapsed"},
         offset_uncollapsed.c_str()},
        {"offset", {"render", "-f", fg, "-b", bg, "-o", "OUT", "--background-offset", "30,20"}, ""},
        {"quiet",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--background-offset", "30,20",
          "--background-uncollapsed", "-q"},
         ""},
        {"no background", {"render", "-f", fg, "-o", "OUT"}, no_background.c_str()},
        {"nothing to wrap", {"render", "-f", bg, "-b", bg, "-o", "OUT"}, opaque.c_str()},
        {"plate short of the frame",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--composite", "--background-offset", "-40,0"},
         "the background does not cover the composition's 320x320 frame: the right 40 columns "
         "are left transparent (--background-offset, --size)"},
        {"offset without background",
         {"render", "-f", fg, "-o", "OUT", "--background-offset", "1,1"},
         offset_without_background.c_str()},
        {"scene gamma with detection off",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--scene-gamma", "2.2", "--set",
          "Auto Detect Gamma=off"},
         "--scene-gamma has no effect: Auto Detect Gamma is off, so Gamma Correction decides"},
        {"scene gamma detected",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--scene-gamma", "1.0"},
         ""},
        {"view set under the contact sheet",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--view", "all", "--set", "View=Background"},
         "--set \"View=Background\" has no effect: the contact sheet (--view all) shows every "
         "view"},
        {"sheet width without the sheet",
         {"render", "-f", fg, "-b", bg, "-o", "OUT", "--sheet-width", "100"},
         "--sheet-width has no effect without the contact sheet (--view all)"},
        {"blend outside the final composite",
         {"params", "--set", "View=Wrap Matte", "--set", "Blend Mode=Add"},
         "--set \"Blend Mode=Add\" has no effect: 'Blend Mode' is greyed out: the effect blends "
         "only in the Final Composite view"},
        {"blend in the final composite", {"params", "--set", "Blend Mode=Add"}, ""},
        {"gamma correction while detecting",
         {"params", "--set", "Gamma Correction=on"},
         "--set \"Gamma Correction=on\" has no effect: 'Gamma Correction' is greyed out: Auto "
         "Detect Gamma decides while it is on (--set \"Auto Detect Gamma=off\" first)"},
        {"gamma correction without detection",
         {"params", "--set", "Auto Detect Gamma=off", "--set", "Gamma Correction=on"},
         ""},
        {"json into a preset",
         {"params", "--json", "--save-preset", "OUT"},
         "--json has no effect with --save-preset: nothing is listed"},
        {"scene gamma of another click",
         {"click", "Premult Background", "--scene-gamma", "2"},
         "--scene-gamma has no effect on this click: only Gamma Info reads it"},
        {"scene gamma of Gamma Info", {"click", "Gamma Info", "--scene-gamma", "2"}, ""},
    };
    // Gives the path from the row's index: row 0 writes out0.png, and row 16, the preset saved by
    // params, writes out16.json. The final pixel comparison calls it again to find the same files.
    auto output = [&](size_t k, const Case& c) {
        return d + "/out" + std::to_string(k) + (c.args[0] == "params" ? ".json" : ".png");
    };
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    // Every process object is made before the first Wait, so the runs can overlap instead of
    // following one another.
    for (size_t k = 0; k < std::size(cases); ++k) {
        // A copy, since the table is const and "OUT" is replaced in place.
        std::vector<std::string> args = cases[k].args;
        for (std::string& a : args)
            if (a == "OUT") a = output(k, cases[k]);
        runs.push_back(std::make_unique<VelmoraProcess>(args, d, "case" + std::to_string(k)));
    }
    // Results are taken in table order whichever run ends first; runs[k] belongs to cases[k].
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 0) << r.err;
        // *c.warning is the first character, which is zero for an empty string, so such a row
        // expects no error output at all.
        EXPECT_EQ(r.err, *c.warning ? "velmora: warning: " + std::string(c.warning) + "\n" : "");
    }
    // What the warning says: the uncollapsed offset moved nothing the effect
    // sees, the collapsed one did.
    const Pixels plain = ReadPixels(output(0, cases[0]));
    // Stops here if the plain render cannot be read, as both comparisons below measure against it.
    ASSERT_TRUE(plain.Valid());
    EXPECT_EQ(ReadPixels(output(1, cases[1])).data, plain.data);
    // Without this line the equality above would also hold if the offset were ignored everywhere.
    EXPECT_NE(ReadPixels(output(2, cases[2])).data, plain.data);
}

}  // namespace
}  // namespace velmora_test
