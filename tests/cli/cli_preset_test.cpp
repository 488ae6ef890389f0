// Presets through the velmora command: written by params --save-preset,
// read wherever --set is, in command-line order, and refused with one line
// when the file is not a preset this effect can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/cli_runner.h"
#include "support/readme_blocks.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// A look that touches every kind of setting, with values that do not
// survive a careless number format, and a View that greys controls.
const std::vector<std::string> kLook = {"--set", "Wrap Width=123.456789012345",
                                        "--set", "Background Blur=0.1",
                                        "--set", "Blend Mode=Add",
                                        "--set", "Tint / Saturation=-37.5",
                                        "--set", "Auto Detect Gamma=off",
                                        "--set", "Gamma Correction=on",
                                        "--set", "Bias Amount=33.3",
                                        "--set", "Bias Gamma=0.7",
                                        "--set", "Premult Background=on"};

// GoogleTest builds a new fixture for each test, so file names may repeat between tests. Within
// one test the commands share the folder d, so their output names must differ: several of them may
// be running at once.
class CliPresetTest : public ::testing::Test {
protected:
    CliPresetTest() : d(dir.path()) {}

    // Writes text byte for byte into the test's folder and returns the full path, ready to follow
    // --preset. The stream is a temporary, so it is flushed and closed at the end of its
    // statement, before a command can open the file.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = d + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // For a command that must have ended before the next step, such as saving a preset that later
    // commands read.
    RunResult Run(std::vector<std::string> args) { return RunVelmora(args, d); }
    // Independent commands, started together (each is a process start).
    std::vector<RunResult> RunAll(const std::vector<std::vector<std::string>>& commands) {
        // Held by pointer, so a process object stays where it is when the vector grows.
        std::vector<std::unique_ptr<VelmoraProcess>> runs;
        // Every process is started before the first Wait below; waiting inside this loop would run
        // them one after another. The names run0, run1 and so on come round again in the next
        // call, by which time this call has waited for all of its own.
        for (size_t k = 0; k < commands.size(); ++k)
            runs.push_back(
                std::make_unique<VelmoraProcess>(commands[k], d, "run" + std::to_string(k)));
        std::vector<RunResult> results;
        // Waiting in starting order keeps results[k] the result of commands[k], whichever process
        // ends first. The tests index the results on that basis.
        for (auto& run : runs) results.push_back(run->Wait());
        return results;
    }
    // out is a bare file name, placed under d: "sets.exr" becomes d/sets.exr. Settings and presets
    // are added behind these arguments with Join. Because of --quiet, a test that wants to see a
    // warning uses another command, such as params.
    std::vector<std::string> RenderArgs(const std::string& out) {
        return {"render",
                "-f",
                ExampleFile("foreground.png"),
                "-b",
                ExampleFile("background.jpg"),
                "-o",
                d + "/" + out,
                "--quiet",
                "--depth",
                "32"};
    }

    // Must stay declared above d: members are initialised in declaration order, and the
    // constructor fills d from dir.path().
    TempDir dir;
    std::string d;
};

// Takes a by value, so a shared list such as kLook is never changed. The arguments of b come after
// those of a, which matters because settings take effect in command-line order.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CliPresetTest, ASavedPresetRendersAndListsExactlyAsItsSetFlags) {
    // The look as it renders, and with a View that greys the blend controls
    // for the panel.
    const std::string preset = d + "/look.json", matte = d + "/matte.json";
    const std::vector<std::string> matte_view = {"--set", "View=Wrap Matte"};
    // Later checks use these by position: first[0] is the save whose message is checked, and
    // first[3] the listing that the matte preset has to reproduce.
    const std::vector<RunResult> first =
        RunAll({Join({"params", "--save-preset", preset}, kLook),
                Join(Join({"params", "--save-preset", matte}, kLook), matte_view),
                Join(RenderArgs("sets.exr"), kLook), Join({"params", "--json"}, kLook)});
    // Stops the test at the first failed command, since what follows reads the files these
    // commands wrote.
    for (const RunResult& r : first) ASSERT_EQ(r.code, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a "starts with" test; what
    // follows the colon is left open.
    EXPECT_EQ(first[0].out.rfind("preset written to " + preset + ": ", 0), 0u) << first[0].out;
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty());
    const std::string text = ReadText(preset);
    EXPECT_NE(text.find("\"match_name\": \"QVRN\""), std::string::npos) << text;
    // All fifteen digits have to be there: a stream's default six would write 123.457 and fail
    // here.
    EXPECT_NE(text.find("{\"disk_id\":9,\"label\":\"Wrap Width\",\"value\":123.456789012345}"),
              std::string::npos)
        << text;
    // Not settings of the look: the layer, buttons, Silence Warnings (shown
    // here, since the layer is not collapsed) and the hidden Debug group.
    for (const char* absent : {"\"disk_id\":7,", "\"disk_id\":16,", "\"disk_id\":26,",
                               "\"disk_id\":1,", "\"disk_id\":27,"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;

    // A second batch, because these commands read look.json and matte.json, which are complete
    // only once the first RunAll has returned.
    const std::vector<RunResult> second =
        RunAll({Join(RenderArgs("preset.exr"), {"--preset", preset}),
                {"params", "--json", "--preset", matte}});
    for (const RunResult& r : second) ASSERT_EQ(r.code, 0) << r.err;
    // The float EXR holds the render's own values: equal means bit for bit.
    const Pixels by_sets = ReadPixels(d + "/sets.exr"), by_preset = ReadPixels(d + "/preset.exr");
    // One check is enough: the comparison below then holds only if the preset's frame has the same
    // data as a frame known to have been read.
    ASSERT_TRUE(by_sets.Valid());
    EXPECT_TRUE(by_sets.data == by_preset.data);
    // The panel too: values, greyed and hidden rows. View is how the look
    // was watched, not part of it: the matte preset leaves it out.
    EXPECT_EQ(ReadText(matte).find("\"disk_id\":11,"), std::string::npos) << ReadText(matte);
    // The listing on the left was made with no View set, the one on the right from a preset saved
    // under View=Wrap Matte. The whole text is compared, so a View carried over by the preset
    // would show up as a difference.
    EXPECT_EQ(first[3].out, second[1].out);
}

// A hand-written preset names its controls as people do, by label, where
// it has no disk IDs: it renders as the same --set flags.
TEST_F(CliPresetTest, AHandWrittenPresetMayNameControlsByLabel) {
    // The label is in lower case on purpose, and the popup is given by its choice's number: 5 here
    // has to give the same frame as Blend Mode=Add in the other command.
    const std::string preset =
        Write("by_label.json", R"({"preset_format": 1, "match_name": "QVRN", "controls": [
            {"label": "wrap width", "value": 250}, {"label": "Blend Mode", "value": 5}]})");
    const std::vector<RunResult> runs = RunAll(
        {Join(RenderArgs("by_label.exr"), {"--preset", preset}),
         Join(RenderArgs("by_sets.exr"), {"--set", "Wrap Width=250", "--set", "Blend Mode=Add"})});
    for (const RunResult& r : runs) ASSERT_EQ(r.code, 0) << r.err;
    const Pixels by_label = ReadPixels(d + "/by_label.exr");
    ASSERT_TRUE(by_label.Valid());
    EXPECT_TRUE(by_label.data == ReadPixels(d + "/by_sets.exr").data);
}

// A preset written before View was left out still holds one, by disk ID or
// (written by hand) by its label in any case: it is said and left alone,
// and the frame is the look's.
TEST_F(CliPresetTest, AnOlderPresetsViewIsSaidAndLeftAlone) {
    const char* const views[] = {R"({"disk_id": 11, "label": "View", "value": 4})",
                                 R"({"label": "view", "value": 4})",
                                 R"({"label": "VIEW", "value": 2})"};
    // The plain look comes first, then two commands for each old preset: its render at 1 + 2k and
    // its params at 2 + 2k.
    std::vector<std::vector<std::string>> commands{
        Join(RenderArgs("look.exr"), {"--set", "Wrap Width=250"})};
    std::vector<std::string> presets;
    for (size_t k = 0; k < std::size(views); ++k) {
        presets.push_back(
            Write("old" + std::to_string(k) + ".json",
                  std::string(R"({"preset_format": 1, "match_name": "QVRN", "controls": [
            {"disk_id": 9, "value": 250}, )") +
                      views[k] + "]}"));
        commands.push_back(
            Join(RenderArgs("old" + std::to_string(k) + ".exr"), {"--preset", presets[k]}));
        commands.push_back({"params", "--preset", presets[k]});
    }
    const std::vector<RunResult> runs = RunAll(commands);
    for (const RunResult& r : runs) ASSERT_EQ(r.code, 0) << r.err;
    for (size_t k = 0; k < std::size(views); ++k) {
        SCOPED_TRACE(views[k]);
        EXPECT_TRUE(ReadPixels(d + "/old" + std::to_string(k) + ".exr").data ==
                    ReadPixels(d + "/look.exr").data);
        // For k = 1 this is runs[4], the params command of old1.json. Comparing all of stderr also
        // shows that the warning comes once and alone.
        EXPECT_EQ(runs[2 + 2 * k].err,
                  "velmora: warning: " + presets[k] +
                      ": the preset's View is left as it is: a preset holds the look, not how it is "
                      "viewed (--view picks the view)\n");
    }
}

TEST_F(CliPresetTest, ChangesApplyInCommandLineOrder) {
    const std::string preset = d + "/wide.json";
    ASSERT_EQ(Run({"params", "--save-preset", preset, "--set", "Wrap Width=300"}).code, 0);
    // The first two commands hold the same two changes in opposite order, so the later one has to
    // win each time: 42 in the first, the preset's 300 in the second.
    const std::vector<RunResult> runs =
        RunAll({{"params", "--preset", preset, "--set", "Wrap Width=42"},
                {"params", "--set", "Wrap Width=42", "--preset", preset},
                // Click and bench take presets too.
                {"click", "Gamma Info", "--preset", preset},
                {"bench", "--size", "16x16", "--frames", "1", "--preset", preset}});
    for (const RunResult& r : runs) ASSERT_EQ(r.code, 0) << r.err;
    // Cuts the table from the label to the end of that line, so a number in another row cannot
    // satisfy the check. Without the label it gives an empty string, and the expectation fails and
    // prints the table. On a last line with no newline, substr stops at the end of the text.
    auto wrap_width = [](const std::string& table) {
        const size_t at = table.find("Wrap Width");
        return at == std::string::npos ? std::string() : table.substr(at, table.find('\n', at) - at);
    };
    // The spaces around the number keep 420 or 142 from passing for 42.
    EXPECT_NE(wrap_width(runs[0].out).find(" 42 "), std::string::npos) << runs[0].out;
    EXPECT_NE(wrap_width(runs[1].out).find(" 300 "), std::string::npos) << runs[1].out;
}

TEST_F(CliPresetTest, ABadPresetIsOneLineNamingTheFileAndNothingIsRendered) {
    // Stops inside the open controls array. A case adds its items and closes with "]}", except the
    // truncated one, which breaks off after "value".
    const std::string head = R"({"preset_format": 1, "match_name": "QVRN", "controls": [)";
    struct Case {
        const char* name;
        std::string text;
        // A part of the message that may stand anywhere in it; the start of the line is checked
        // separately for all cases.
        const char* why;
    } cases[] = {
        {"not JSON", "Wrap Width=3", "not JSON"},
        {"truncated", head + R"({"disk_id": 9, "value": )", "not JSON"},
        {"not an object", "[1, 2]", "not a preset"},
        {"no format", R"({"match_name": "QVRN", "controls": []})", "not a preset"},
        {"a later format", R"({"preset_format": 2, "match_name": "QVRN", "controls": []})",
         "preset_format 2 is not one this velmora reads (1)"},
        {"a format as text", R"({"preset_format": "1", "match_name": "QVRN", "controls": []})",
         "preset_format \"1\" is not one this velmora reads (1)"},
        {"another effect",
         R"({"preset_format": 1, "effect": "Glow", "match_name": "GLOW", "controls": []})",
         "a preset of another effect, Glow (GLOW), not of Velmora (QVRN)"},
        {"unknown disk ID", head + R"({"disk_id": 99, "value": 1}]})", "unknown disk ID 99"},
        {"unknown label", head + R"({"label": "Glow", "value": 1}]})",
         "no control is called 'Glow' (not a control of Velmora)"},
        {"neither disk ID nor label", head + R"({"value": 1}]})",
         "needs \"disk_id\" (or \"label\") and \"value\""},
        {"text for a slider", head + R"({"disk_id": 9, "value": "wide"}]})",
         "value must be a number, true or false, not a string"},
        {"boolean for a slider", head + R"({"disk_id": 9, "value": true}]})",
         "disk ID 9 (Wrap Width): a slider takes a number"},
        {"number for a checkbox", head + R"({"disk_id": 14, "value": 1}]})",
         "disk ID 14 (Auto Detect Gamma): a checkbox takes true or false"},
        {"slider out of range", head + R"({"disk_id": 9, "value": 2000.5}]})",
         "'Wrap Width' takes a number from 0 to 2000, not '2000.5'"},
        {"a separator", head + R"({"disk_id": 12, "value": 3}]})", "'Blend Mode' takes one of"},
        {"a fraction of a choice", head + R"({"disk_id": 12, "value": 4.5}]})",
         "a popup takes its choice's number"},
        {"a hidden control", head + R"({"disk_id": 1, "value": 2}]})",
         "'Left' is hidden in the effect controls: the effect keeps its Debug group hidden"},
        {"the layer", head + R"({"disk_id": 7, "value": 2}]})", "is a layer"},
        {"an action", head + R"({"disk_id": 26, "value": true}]})",
         "is not a setting a preset holds"},
        {"bad form after good controls",
         head + R"({"disk_id": 9, "value": 10}, {"disk_id": 9, "vaule": 10}]})",
         "controls[1]: unknown key \"vaule\""},
    };
    std::vector<std::vector<std::string>> commands;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string n = std::to_string(k);
        // The number k ties each case to its own badk.json and neverk.png, so an image that
        // appears can be traced to the preset that let it through.
        commands.push_back(Join(RenderArgs("never" + n + ".png"),
                                {"--preset", Write("bad" + n + ".json", cases[k].text)}));
    }
    const std::vector<RunResult> results = RunAll(commands);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::string n = std::to_string(k);
        const RunResult& r = results[k];
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("velmora: " + d + "/bad" + n + ".json: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(cases[k].why), std::string::npos) << r.err;
        // Exactly one newline: neither a second message nor an unfinished line passes.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(d + "/never" + n + ".png"));
    }
    const RunResult missing = Run({"params", "--preset", d + "/none.json"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "velmora: " + d + "/none.json: no such file\n");
}

// The starting looks in examples/presets/ are the settings the README gives
// them, each a look of its own, and the README's block that uses them runs.
struct StartingLook {
    const char* file;
    std::vector<std::string> settings;
};

TEST_F(CliPresetTest, TheStartingPresetsRenderAsTheSettingsTheReadmeGives) {
    const std::vector<StartingLook> looks = {
        {"thin-soft-rim.json", {"Wrap Width=25", "Background Blur=40"}},
        {"hot-rim.json", {"Wrap Width=50", "Background Blur=15", "Blend Mode=Add", "Exposure=2.5"}},
        {"deep-glow.json",
         {"Wrap Width=400", "Background Blur=150", "Blend Mode=Screen", "Exposure=2"}}};
    std::vector<std::string> shipped;
    // A directory is listed in no particular order, hence the sort before comparing. A preset
    // added to the folder fails the comparison until it is named there, and it needs its own entry
    // in looks to be rendered.
    for (const auto& e : fs::directory_iterator(ExampleFile("presets")))
        shipped.push_back(e.path().filename().string());
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(shipped,
              (std::vector<std::string>{"deep-glow.json", "hot-rim.json", "thin-soft-rim.json"}));
    std::vector<std::vector<std::string>> commands{RenderArgs("defaults.exr")};
    for (size_t k = 0; k < looks.size(); ++k) {
        std::vector<std::string> sets = RenderArgs("sets" + std::to_string(k) + ".exr");
        // Each setting needs its own --set in front of it.
        for (const std::string& s : looks[k].settings) sets.insert(sets.end(), {"--set", s});
        commands.push_back(sets);
        commands.push_back(Join(RenderArgs("preset" + std::to_string(k) + ".exr"),
                                {"--preset", ExampleFile("presets/") + looks[k].file}));
    }
    for (const RunResult& r : RunAll(commands)) ASSERT_EQ(r.code, 0) << r.err;
    const Pixels defaults = ReadPixels(d + "/defaults.exr");
    ASSERT_TRUE(defaults.Valid());
    for (size_t k = 0; k < looks.size(); ++k) {
        SCOPED_TRACE(looks[k].file);
        const Pixels by_sets = ReadPixels(d + "/sets" + std::to_string(k) + ".exr");
        const Pixels by_preset = ReadPixels(d + "/preset" + std::to_string(k) + ".exr");
        ASSERT_TRUE(by_preset.Valid());
        EXPECT_TRUE(by_sets.data == by_preset.data);
        // Guards against an empty match: if both the flags and the preset were ignored, the two
        // frames would be equal, but equal to the defaults too.
        EXPECT_FALSE(by_preset.data == defaults.data);
    }
    // The README's block for them, from the top of a clone.
    const std::string block = ReadmeShellBlock(
        "velmora render -f examples/foreground.png -b "
        "examples/background.jpg -o out/rim.png");
    // With an empty block the script would hold only the two setup lines below, and the failure
    // would surface later as unreadable images.
    ASSERT_NE(block, "") << "no block for the starting presets in README.md";
    const std::string clone = MakeClone(d);
    // The script is given build/ at the front of PATH and an out/ folder before the block starts,
    // since the block calls velmora by name and writes to out/. Bash expands $PWD and $PATH, not
    // this program.
    const RunResult r = RunProgram(
        "bash", BlockInClone(clone, "export PATH=\"$PWD/build:$PATH\"\nmkdir -p out\n" + block), d);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadPixels(clone + "/out/rim.png").Valid());
    EXPECT_TRUE(ReadPixels(clone + "/out/hot-rim-sheet.png").Valid());
}

}  // namespace
}  // namespace velmora_test
