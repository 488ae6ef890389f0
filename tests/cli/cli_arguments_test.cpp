// Every number a velmora command takes is finite and in its option's range,
// or the command refuses it with one line naming the range, exit 2, before
// anything is loaded or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "command_line/cli_error.h"
#include "command_line/scene_options.h"
#include "command_line/shell_text.h"
#include "support/cli_runner.h"
#include "velmora_options.h"

namespace velmora_test {
namespace {

struct ArgumentCase {
    std::vector<std::string> args;  // "@" stands for the test's folder
    const char* message;            // the whole line on stderr, without "velmora: "
};

class CliArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir.path();
        std::filesystem::copy_file(ExampleFile("foreground.png"), d + "/fg.png");
    }
    TempDir dir;
    std::string d;
};

// A render of the example into `output` with `more` options.
std::vector<std::string> Render(std::vector<std::string> more, const std::string& output = "o.png") {
    std::vector<std::string> args{"render", "-f", "@/fg.png", "-o", "@/" + output};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(CliArgumentsTest, EachNumberOutsideItsRangeIsOneUsageLine) {
    const std::string threads = "--threads: expected a whole number from 0 to 1024, got ";
    const std::string gamma = "--scene-gamma: expected a number from 0.01 to 100, got ";
    const ArgumentCase cases[] = {
        // Past oneTBB's arena limit the host crashed on teardown.
        {Render({"--threads", "70000"}), "70000'"},
        {Render({"--threads", "100000"}), "100000'"},
        {Render({"--threads", "1025"}), "1025'"},
        {Render({"--threads", "-1"}), "-1'"},
        {Render({"--threads", "4.5"}), "4.5'"},
        {Render({"--threads", "1e3"}), "1e3'"},
        {Render({"--threads", "0x10"}), "0x10'"},
        {Render({"--threads", "99999999999999999999"}), "99999999999999999999'"},
        {Render({"--threads", ""}), "'"},
        {Render({"--scene-gamma", "0"}), "0'"},
        {Render({"--scene-gamma", "-1"}), "-1'"},
        {Render({"--scene-gamma", "inf"}), "inf'"},
        {Render({"--scene-gamma", "nan"}), "nan'"},
        {Render({"--scene-gamma", "1e999"}), "1e999'"},
        {Render({"--scene-gamma", "0x2p0"}), "0x2p0'"},
        {Render({"--scene-gamma", " 2.2"}), " 2.2'"},
        {Render({"--scene-gamma", "100.5"}), "100.5'"},
        {Render({"--jobs", "-1"}), "--jobs: expected a whole number from 0 to 64, got '-1'"},
        {Render({"--jobs", "65"}), "--jobs: expected a whole number from 0 to 64, got '65'"},
        {Render({"--downsample", "0"}),
         "--downsample: expected a whole number from 1 to 64, got '0'"},
        {Render({"--downsample", "65"}),
         "--downsample: expected a whole number from 1 to 64, got '65'"},
        {Render({"--depth", "8bit"}), "--depth: expected 8 or 32, got '8bit'"},
        {Render({"--depth", "12"}), "--depth: expected 8 or 32, got 12"},
        {Render({"--background-offset", "5,nan"}),
         "--background-offset: expected X,Y, each a whole number from -1000000 to 1000000, got "
         "'5,nan'"},
        {Render({"--background-offset", "-2147483648,0"}),
         "--background-offset: expected X,Y, each a whole number from -1000000 to 1000000, got "
         "'-2147483648,0'"},
        {Render({"--frames", "1-1000000000"}),
         "--frames: expected A, A-B or A-BxS, separated by commas, each frame a whole number "
         "from 0 to 999999999, got "
         "'1-1000000000'"},
        // The level or quality after a compression's name.
        {Render({"--compression", "dwaa:nan"}, "o.exr"),
         "--compression: expected a whole number from 1 to 1000, got 'nan'"},
        {Render({"--compression", "dwaa:1e999"}, "o.exr"),
         "--compression: expected a whole number from 1 to 1000, got '1e999'"},
        {Render({"--compression", "zip:100"}, "o.exr"),
         "--compression: expected a whole number from 1 to 9, got '100'"},
        {Render({"--compression", "jpeg:0"}, "o.jpg"),
         "--compression: expected a whole number from 1 to 100, got '0'"},
        {Render({"--compression", "piz:3"}, "o.exr"),
         "--compression: 'piz' takes no level or quality, got 'piz:3'"},
        {{"click", "Gamma Info", "--scene-gamma", "nan"}, "nan'"},
        {{"click", "Gamma Info", "--scene-gamma", "-0"}, "-0'"},
        {{"bench", "--threads", "70000"}, "70000'"},
        {{"serve", "--threads", "100000"}, "100000'"},
        {{"serve", "--port", "65536"},
         "--port: expected a whole number from 0 to 65535, got '65536'"},
        {{"bench", "--frames", "0"}, "--frames: expected a whole number from 1 to 10000, got '0'"},
        {{"bench", "--frames", "inf"},
         "--frames: expected a whole number from 1 to 10000, got 'inf'"},
        {{"bench", "--depth", "16"},
         "--depth: 16 is not supported: the effect renders 8-bit and float (use 8 or 32)"},
        {{"bench", "--size", "0x10"},
         "--size: expected WxH, each a whole number from 1 to 65535, got '0x10'"},
        {{"bench", "--size", "65536x1"},
         "--size: expected WxH, each a whole number from 1 to 65535, got '65536x1'"},
        {{"bench", "--size", "10000x10000"}, "--size: at most 64 megapixels, got 10000x10000"},
        // A composition is bounded as an input is, before a frame of its
        // size is made.
        {Render({"--composite", "--size", "65535x65535"}),
         "--size: at most 64 megapixels, got 65535x65535"},
        {Render({"--size", "16000x16000"}), "--size: at most 64 megapixels, got 16000x16000"},
        {{"serve", "-f", "@/missing.png", "--size", "8193x8192"},
         "--size: at most 64 megapixels, got 8193x8192"},
    };
    std::vector<std::vector<std::string>> arg_lists;
    for (const ArgumentCase& c : cases) arg_lists.push_back(c.args);
    const auto runs = StartEach(arg_lists, d);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const ArgumentCase& c = cases[k];
        const std::string value = c.args.size() > 1 ? c.args.back() : "";
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2] + " '" + value + "'");
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 2) << r.err;
        // Short messages are the value alone: the prefix is the option's.
        std::string line = c.message;
        if (line.rfind("--", 0) != 0) {
            const std::string option = c.args[c.args.size() - 2];
            line = (option == "--threads" ? threads : gamma) + "'" + line;
        }
        EXPECT_EQ(r.err, "velmora: " + line + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(FilesContaining(d, "o.").empty()) << "an output was written";
}

// The edges of the ranges are accepted: the most threads the host makes
// render and are torn down, and the smallest and largest gamma are shown.
TEST_F(CliArgumentsTest, TheEdgesOfTheRangesAreAccepted) {
    VelmoraProcess most(
        {"render", "-f", d + "/fg.png", "-o", d + "/most.png", "--threads", "1024", "-q"}, d, "most");
    const RunResult gamma_low = RunVelmora({"click", "Gamma Info", "--scene-gamma", "0.01"}, d);
    EXPECT_EQ(gamma_low.code, 0) << gamma_low.err;
    EXPECT_NE(gamma_low.out.find("0.01"), std::string::npos) << gamma_low.out;
    const RunResult gamma_high = RunVelmora({"click", "Gamma Info", "--scene-gamma", "1e2"}, d);
    EXPECT_EQ(gamma_high.code, 0) << gamma_high.err;
    EXPECT_NE(gamma_high.out.find("100"), std::string::npos) << gamma_high.out;
    const RunResult r = most.Wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "-q, and the thread library said something";
    EXPECT_EQ(ReadPixels(d + "/most.png").width, 320);
}

// ---------------------------------------------------------------- in process
// The whole command line as main builds it: the commands of the cli folder
// and those of other folders, which add themselves.
struct WholeCommandLine {
    velmora_cli::CommandLine line;
};

// The command line as main parses it, for the checks that walk every option.
struct Parsed {
    std::unique_ptr<WholeCommandLine> whole = std::make_unique<WholeCommandLine>();
    velmora_cli::CommandLine* line = &whole->line;
    int code = 0;  // 0: parsed; else the usage error's exit code
    std::string what, why;
    explicit Parsed(std::vector<std::string> args) {
        args.insert(args.begin(), "velmora");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        try {
            line->Parse(int(argv.size()), argv.data());
        } catch (const velmora_driver::DriverError& e) {
            code = velmora_command_line::ExitCodeOf(e);
            what = e.What();
            why = e.Why();
        } catch (const CLI::ParseError& e) {
            code = 2;
            what = "parse";
            why = e.what();
        }
    }
};

// serve lives in its own folder and is named nowhere in the command's; it
// is there, after the command's own, because it registered itself.
TEST(CommandLine, SubcommandsOfOtherFoldersRegisterThemselves) {
    WholeCommandLine whole;
    const std::vector<CLI::App*> commands = whole.line.app.get_subcommands({});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back()->get_name(), "serve");
    ASSERT_EQ(whole.line.registered.size(), 1u);
    const Parsed p({"serve", "-f", "fg.png", "--port", "8080"});
    EXPECT_EQ(p.code, 0) << p.why;
    EXPECT_TRUE(p.line->registered.front()->Parsed());
    EXPECT_FALSE(p.line->render_command->parsed());
}

// Options added later are held to this too: a number read as CLI11's own
// INT or FLOAT would skip the range.
TEST(CommandLine, EveryNumericOptionOfEveryCommandHasItsRange) {
    WholeCommandLine whole;
    const velmora_cli::CommandLine& line = whole.line;
    size_t numeric = 0;
    for (const CLI::App* command : line.app.get_subcommands({})) {
        for (const CLI::Option* option : command->get_options()) {
            const std::string type = option->get_type_name();
            SCOPED_TRACE(command->get_name() + " " + option->get_name());
            for (const char* raw : {"INT", "UINT", "FLOAT", "NUMBER", "DOUBLE"})
                EXPECT_EQ(type.find(raw), std::string::npos) << "read as " << type;
        }
    }
    for (const auto& entry : line.numbers.Entries()) {
        ++numeric;
        EXPECT_TRUE(entry.value_in_range()) << entry.option->get_name() << " before parsing";
    }
    EXPECT_GE(numeric, 16u);
}

TEST(CommandLine, EveryNumericOptionRefusesWhatIsNoNumberOfItsRange) {
    WholeCommandLine whole;
    const velmora_cli::CommandLine& names = whole.line;
    // Which command each option belongs to.
    std::vector<std::string> commands;
    for (const auto& entry : names.numbers.Entries())
        for (const CLI::App* command : names.app.get_subcommands({}))
            for (const CLI::Option* option : command->get_options())
                if (option == entry.option) commands.push_back(command->get_name());
    ASSERT_EQ(commands.size(), names.numbers.Entries().size());
    for (size_t k = 0; k < names.numbers.Entries().size(); ++k) {
        const std::string& command = commands[k];
        const std::string flag = names.numbers.Entries()[k].option->get_name();
        for (const char* value : {"nan", "inf", "-inf", "", " 1", "1 ", "0x1", "1e999",
                                  "99999999999999999999", "-99999999999999999999", "1,2,", "x"}) {
            SCOPED_TRACE(command + " " + flag + " '" + value + "'");
            const Parsed p({command, flag, value});
            EXPECT_EQ(p.code, 2);
            EXPECT_EQ(p.what, flag);
            EXPECT_NE(p.why.find("expected "), std::string::npos) << p.why;
            EXPECT_NE(p.why.find(std::string("got '") + value + "'"), std::string::npos) << p.why;
        }
    }
}

// The scene is defined once: render and serve take each of its options, and
// the copied command's text of a scene reads back as the same scene.
TEST(SceneOptions, RenderAndServeTakeEachOfTheScenesOptions) {
    CLI::App scene_only;
    velmora_command_line::NumericOptions numbers;
    velmora_driver::SceneSettings scene;
    velmora_command_line::SceneOptions options;
    options.Add(&scene_only, numbers, &scene, {"", ""});
    WholeCommandLine whole;
    size_t checked = 0;
    for (const CLI::Option* option : scene_only.get_options()) {
        if (option->get_name() == "--help") continue;
        for (const char* command : {"render", "serve"}) {
            SCOPED_TRACE(std::string(command) + " " + option->get_name());
            EXPECT_NO_THROW(whole.line.app.get_subcommand(command)->get_option(option->get_name()));
        }
        ++checked;
    }
    EXPECT_GE(checked, 12u);
}

TEST(SceneOptions, ASceneReadsBackFromItsCommandLineText) {
    const Parsed given({"render", "-f", "plate.####.exr", "-b", "bg's plate.exr", "-o", "o.exr",
                        "--scene-gamma", "2.4", "--background-offset", "-3,40",
                        "--background-collapse", "--foreground-collapse", "--frames", "1-9x2",
                        "--plugin", "/opt/v/Velmora.so"});
    ASSERT_EQ(given.code, 0) << given.why;
    const velmora_driver::SceneSettings& scene = given.line->render;
    const velmora_command_line::SceneArguments text = velmora_command_line::SceneArgumentsOf(scene);
    std::vector<std::string> args{"render"};
    args.insert(args.end(), text.inputs.begin(), text.inputs.end());
    args.insert(args.end(), {"-o", "o.exr"});
    args.insert(args.end(), text.settings.begin(), text.settings.end());
    const Parsed back(args);
    ASSERT_EQ(back.code, 0) << back.why;
    const velmora_driver::SceneSettings& again = back.line->render;
    EXPECT_EQ(again.foreground, scene.foreground);
    EXPECT_EQ(again.background, scene.background);
    EXPECT_EQ(again.scene_gamma, scene.scene_gamma);
    EXPECT_EQ(again.background_x, -3);
    EXPECT_EQ(again.background_y, 40);
    EXPECT_TRUE(again.background_collapse && again.foreground_collapse);
    EXPECT_EQ(again.frames, scene.frames);
    EXPECT_EQ(again.plugin, scene.plugin);
    // As a shell splits the line: the background's quote stays one argument.
    EXPECT_NE(velmora_command_line::CommandLineText(text.inputs).find("'bg'\\''s plate.exr'"),
              std::string::npos)
        << velmora_command_line::CommandLineText(text.inputs);
}

}  // namespace
}  // namespace velmora_test
