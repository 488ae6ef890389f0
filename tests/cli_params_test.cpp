// What velmora shows of the effect without rendering: the controls as the
// host shows them, what a click makes the host show, the about text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

// The object of `json` (one control per line) whose label is `label`.
std::string ControlLine(const std::string& json, const std::string& label) {
    // Reads line by line and returns the first match. The closing quote is part of the needle, so
    // a label that merely begins with `label` does not match.
    std::istringstream in(json);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"label\": \"" + label + "\"") != std::string::npos) return line;
    // No such control gives an empty line, in which no flag or text is found.
    return "";
}

// True only when the line holds the key followed by a literal true. A false value, an absent key
// and an empty line all give false, so a caller expecting false must first check that the line is
// not empty.
bool Flag(const std::string& line, const std::string& key) {
    return line.find("\"" + key + "\": true") != std::string::npos;
}

class CliParamsTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CliParamsTest, JsonHidesTheDebugGroupAndGreysBlendControlsOutsideFinalComposite) {
    struct Case {
        const char* view;
        // The greyed state expected of both blend controls in this view.
        bool greyed;
    } cases[] = {{"Wrap Matte", true}, {"Background", true}, {"Final Composite", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const RunResult r =
            RunVelmora({"params", "--json", "--set", std::string("View=") + c.view}, dir.path());
        ASSERT_EQ(r.code, 0) << r.err;
        // rfind from position 0 can match only at the start, so this checks that the output begins
        // with the array's bracket.
        EXPECT_EQ(r.out.rfind("[", 0), 0u);
        for (const char* label : {"Blend Mode", "Blend With Original"}) {
            const std::string line = ControlLine(r.out, label);
            // Without this stop a missing control would pass as not greyed in the Final Composite
            // case.
            ASSERT_FALSE(line.empty()) << label;
            EXPECT_EQ(Flag(line, "greyed"), c.greyed) << line;
        }
        // The group row and every control inside it.
        EXPECT_TRUE(Flag(ControlLine(r.out, "Debug"), "hidden"));
        // Counts the rows checked, since a loop that found no row of the group would otherwise
        // pass without testing anything.
        int inside = 0;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"group\": \"Debug\"") == std::string::npos) continue;
            ++inside;
            EXPECT_TRUE(Flag(line, "hidden")) << line;
        }
        EXPECT_EQ(inside, 7);  // Left, Top, Right, Bottom, AESDK Blur, Init, the group's end
        // Keys that do not apply are null: a checkbox has no range or choices.
        const std::string premult = ControlLine(r.out, "Premult Background");
        EXPECT_NE(premult.find("\"valid_min\": null"), std::string::npos) << premult;
        EXPECT_NE(premult.find("\"choices\": null"), std::string::npos) << premult;
        // The quotes are part of the search: the entry must be exactly (- and not a longer choice
        // that begins with it.
        EXPECT_NE(ControlLine(r.out, "View").find("\"(-\""), std::string::npos);
    }
}

TEST_F(CliParamsTest, TableShowsTheSetValue) {
    // Names and the choice are given in lower case while the rows are looked up as Wrap Width,
    // Blend Mode and Add, so this also covers matching without regard to case.
    const RunResult r =
        RunVelmora({"params", "--set", "wrap width=250", "--set", "blend mode=add"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    // If several lines name a control, the last one is kept. A row never seen is created empty by
    // the lookups below, so its find fails and the test with it.
    std::map<std::string, std::string> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Wrap Width") != std::string::npos) rows["Wrap Width"] = line;
        if (line.find("Blend Mode") != std::string::npos) rows["Blend Mode"] = line;
    }
    EXPECT_NE(rows["Wrap Width"].find("250"), std::string::npos) << r.out;
    EXPECT_NE(rows["Blend Mode"].find("Add"), std::string::npos) << r.out;
}

TEST_F(CliParamsTest, GammaInfoPrintsTheAlertLines) {
    struct Case {
        const char* gamma;
        const char* expected;
    } cases[] = {
        {"2.2", "Scene Gamma: 2.200000\nGamma correction will be applied\n"},
        {"1.0", "Scene Gamma: 1.000000\nGamma correction won't be applied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        const RunResult r =
            RunVelmora({"click", "Gamma Info", "--scene-gamma", c.gamma}, dir.path());
        EXPECT_EQ(r.code, 0) << r.err;
        // Compares the whole of standard output, so an extra line, a missing final newline or
        // other than six decimals fails.
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(CliParamsTest, AboutPrintsTheAboutText) {
    const RunResult r = RunVelmora({"about"}, dir.path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Velmora v1.0\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Wraps your layer in background luminance."), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace velmora_test
