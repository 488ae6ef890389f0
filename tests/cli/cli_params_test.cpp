// What velmora shows of the effect without rendering: the controls as the
// host shows them, what a click makes the host show, the about text.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ids/effect_ids.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

using Json = nlohmann::ordered_json;

// What `velmora params --json` printed, parsed; a text that is not JSON
// fails the test.
Json ParseControls(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << text;
        return Json::array();
    }
}

// The control labelled `label`; an empty object when there is none.
Json Control(const Json& controls, const std::string& label) {
    for (const Json& c : controls)
        if (c.value("label", "") == label) return c;
    return Json::object();
}

class CliParamsTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CliParamsTest, JsonHidesTheDebugGroupAndGreysBlendControlsOutsideFinalComposite) {
    struct Case {
        const char* view;
        bool greyed;
    } cases[] = {{"Wrap Matte", true}, {"Background", true}, {"Final Composite", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const RunResult r =
            RunVelmora({"params", "--json", "--set", std::string("View=") + c.view}, dir.path());
        ASSERT_EQ(r.code, 0) << r.err;
        const Json controls = ParseControls(r.out);
        for (const char* label : {"Blend Mode", "Blend With Original"}) {
            const Json control = Control(controls, label);
            ASSERT_FALSE(control.empty()) << label;
            EXPECT_EQ(control["greyed"], c.greyed) << control;
        }
        // The group row and every control inside it.
        EXPECT_EQ(Control(controls, "Debug")["hidden"], true);
        int inside = 0;
        for (const Json& control : controls) {
            if (control["group"] != "Debug") continue;
            ++inside;
            EXPECT_EQ(control["hidden"], true) << control;
        }
        EXPECT_EQ(inside, 7);  // Left, Top, Right, Bottom, AESDK Blur, Init, the group's end
        // Keys that do not apply are null: a checkbox has no range or choices.
        const Json premult = Control(controls, "Premult Background");
        EXPECT_TRUE(premult["valid_min"].is_null()) << premult;
        EXPECT_TRUE(premult["choices"].is_null()) << premult;
        EXPECT_EQ(Control(controls, "View")["choices"][1], "(-");
    }
}

// One object per control (the host's input layer is not one), one per
// line, every object with the same keys in the same order; numbers as the
// control holds them, whole ones as integers.
TEST_F(CliParamsTest, JsonHasOneObjectPerControlWithTheSameKeys) {
    const RunResult r =
        RunVelmora({"params", "--json", "--uncollapsed", "--set", "Exposure=1.3"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    const Json controls = ParseControls(r.out);
    ASSERT_TRUE(controls.is_array());
    ASSERT_EQ(controls.size(), static_cast<size_t>(PARAM_COUNT - 1));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), PARAM_COUNT + 1);  // and the brackets
    const std::vector<std::string> keys = {"index",      "label",      "type",      "disk_id",
                                           "value",      "default",    "valid_min", "valid_max",
                                           "slider_min", "slider_max", "choices",   "hidden",
                                           "greyed",     "collapsed",  "group"};
    for (const Json& control : controls) {
        std::vector<std::string> found;
        for (const auto& item : control.items()) found.push_back(item.key());
        EXPECT_EQ(found, keys) << control;
    }
    EXPECT_EQ(Control(controls, "Exposure"), Json::parse(R"({"index": 11, "label": "Exposure",
        "type": "slider", "disk_id": 24, "value": 1.3, "default": 1, "valid_min": 0, "valid_max": 5,
        "slider_min": 0, "slider_max": 2, "choices": null, "hidden": false, "greyed": false,
        "collapsed": false, "group": null})"));
    EXPECT_TRUE(Control(controls, "Exposure")["default"].is_number_integer());
    EXPECT_EQ(Control(controls, "Silence Warnings"), Json::parse(R"({"index": 7,
        "label": "Silence Warnings", "type": "checkbox", "disk_id": 26, "value": false,
        "default": false, "valid_min": null, "valid_max": null, "slider_min": null,
        "slider_max": null, "choices": null, "hidden": false, "greyed": false, "collapsed": false,
        "group": null})"));
}

TEST_F(CliParamsTest, TableShowsTheSetValue) {
    const RunResult r =
        RunVelmora({"params", "--set", "wrap width=250", "--set", "blend mode=add"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::map<std::string, std::string> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Wrap Width") != std::string::npos) rows["Wrap Width"] = line;
        if (line.find("Blend Mode") != std::string::npos) rows["Blend Mode"] = line;
    }
    EXPECT_NE(rows["Wrap Width"].find("250"), std::string::npos) << r.out;
    EXPECT_NE(rows["Blend Mode"].find("Add"), std::string::npos) << r.out;
}

// The row of `label` in the table `velmora params` printed.
std::string TableRow(const std::string& table, const std::string& label) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(' ', 7);  // past the index, indented in groups
        if (start != std::string::npos && line.compare(start, label.size() + 1, label + " ") == 0)
            return line;
    }
    return "";
}

// The table shows what --set takes: a popup's choices by the numbers --set
// and saved projects use (separators count, so Screen is 4), a slider's range.
TEST_F(CliParamsTest, TableListsEachPopupsNumberedChoicesAndEachSlidersRange) {
    const RunResult r = RunVelmora({"params", "--quiet"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string blend = TableRow(r.out, "Blend Mode");
    EXPECT_NE(blend.find("Screen (4)"), std::string::npos) << blend;
    const std::string choices =
        "1 Over, 2 Under, 4 Screen, 5 Add, 6 Lighten, 8 Multiply, 9 Soft Light";
    EXPECT_EQ(blend.substr(blend.size() - std::min(blend.size(), choices.size())), choices) << blend;
    const std::string view = TableRow(r.out, "View");
    EXPECT_NE(
        view.find("1 Background, 3 Wrap Matte, 4 Wrap Solo, 5 Wrap on Black, 7 Final Composite"),
        std::string::npos)
        << view;
    EXPECT_NE(TableRow(r.out, "Wrap Width").find("0 to 2000 (slider 0 to 500)"), std::string::npos);
    EXPECT_NE(TableRow(r.out, "Tint / Saturation").find("-100 to 1000 (slider -100 to 100)"),
              std::string::npos);
    EXPECT_NE(TableRow(r.out, "Bias Amount").find("0 to 100"), std::string::npos);

    // Each number shown picks the choice shown beside it.
    struct Choice {
        const char* number;
        const char* name;
    } shown[] = {{"1", "Over"},    {"2", "Under"},    {"4", "Screen"},    {"5", "Add"},
                 {"6", "Lighten"}, {"8", "Multiply"}, {"9", "Soft Light"}};
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (const Choice& c : shown)
        runs.push_back(std::make_unique<VelmoraProcess>(
            std::vector<std::string>{"params", "--quiet", "--set",
                                     std::string("Blend Mode=") + c.number},
            dir.path(), c.number));
    for (size_t k = 0; k < std::size(shown); ++k) {
        const Choice& c = shown[k];
        SCOPED_TRACE(c.name);
        const RunResult set = runs[k]->Wait();
        ASSERT_EQ(set.code, 0) << set.err;
        EXPECT_NE(TableRow(set.out, "Blend Mode").find(std::string(c.name) + " (" + c.number + ")"),
                  std::string::npos)
            << set.out;
    }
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
        const RunResult r = RunVelmora({"click", "Gamma Info", "--scene-gamma", c.gamma}, dir.path());
        EXPECT_EQ(r.code, 0) << r.err;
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

namespace velmora_test {
namespace {

// Every control the panel shows has its line: what it does, and its unit and
// range as the module registers them (so a changed range shows here).
TEST(CliParamsExplain, EachShownControlHasALineSayingWhatItDoesAndWhatItTakes) {
    TempDir dir;
    const RunResult json = RunVelmora({"params", "--json", "--quiet"}, dir.path());
    const RunResult r = RunVelmora({"params", "--explain", "--quiet"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of(' '));
        const size_t dash = line.find(" - ");
        lines[line.substr(0, dash == std::string::npos ? line.find(':') : dash)] = line;
    }
    for (const Json& c : ParseControls(json.out)) {
        const std::string label = c.value("label", "");
        if (c.value("hidden", false) || label.empty() || c.value("type", "") == "group_end" ||
            !c.contains("disk_id") || c["disk_id"].is_null())
            continue;
        SCOPED_TRACE(label);
        ASSERT_EQ(lines.count(label), 1u) << r.out;
        const std::string& line = lines[label];
        // An explanation, not the bare type a control without one gets.
        EXPECT_EQ(line.find(" - " + c.value("type", "")), std::string::npos) << line;
    }
    const struct {
        const char* label;
        const char* says;
    } expected[] = {
        {"Wrap Width", "(pixels, 0 to 2000 (slider 0 to 500))"},
        {"Tint / Saturation", "takes no tint colour (percent, -100 to 1000 (slider -100 to 100))"},
        {"Blend Mode", "Over, Under, Screen, Add, Lighten, Multiply, Soft Light)"},
        {"Gamma Correction", "(on or off)"},
    };
    for (const auto& e : expected)
        EXPECT_NE(lines[e.label].find(e.says), std::string::npos) << lines[e.label];
    EXPECT_EQ(lines.count("Left"), 0u) << "the hidden Debug group is listed";
}

}  // namespace
}  // namespace velmora_test
