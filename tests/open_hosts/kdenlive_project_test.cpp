// examples/light-wrap.kdenlive, the Kdenlive project with the composite
// mixer as a composition: melt, which Kdenlive renders with, gives each frame
// as `velmora render --composite` does, and Kdenlive itself opens the project
// with the build's descriptions of the mixers and says nothing about it.
// Both need a window system (Kdenlive, and MLT's Qt image producer and
// compositor that Kdenlive's projects use): each test runs its own Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/cli_runner.h"
#include "support/open_hosts.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace velmora_test {
namespace {

const std::string kExamples = VELMORA_SOURCE_DIR "/examples";

// The project's keyframes: Wrap Width 0.1 to 0.5 of its slider (0 to 500)
// from frame 0 to 24, Blend Mode 0.5 (Add).
double WrapWidthAt(int frame) { return 500 * (0.1 + (0.5 - 0.1) * frame / 24.0); }

TEST(KdenliveProjectTest, MeltRendersEachFrameAsTheCommandComposites) {
    VELMORA_NEEDS_FRONT_END(VELMORA_FREI0R_BUILT, "the frei0r plug-in");
    VELMORA_NEEDS_HOST("melt", "melt");
    VELMORA_NEEDS_HOST("Xvfb", "xvfb");
    const TempDir dir;
    const std::string d = dir.path();
    const VirtualDisplay display(d);
    ASSERT_FALSE(display.Display().empty()) << ReadText(d + "/xvfb.stderr");
    const RunResult melt =
        RunOpenHost("melt",
                    {kExamples + "/light-wrap.kdenlive", "-consumer",
                     "avformat:" + d + "/melt.%03d.png", "real_time=0", "vcodec=png", "pix_fmt=rgba"},
                    d, "melt", std::chrono::seconds(0), {"DISPLAY=" + display.Display()});
    ASSERT_EQ(melt.code, 0) << melt.err;
    EXPECT_EQ(melt.err.find("failed to load"), std::string::npos) << melt.err;
    EXPECT_TRUE(std::filesystem::exists(d + "/melt.025.png"));
    EXPECT_FALSE(std::filesystem::exists(d + "/melt.026.png"));
    for (int frame : {0, 12, 24}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        char wrap_width[64], name[32];
        std::snprintf(wrap_width, sizeof wrap_width, "Wrap Width=%.17g", WrapWidthAt(frame));
        std::snprintf(name, sizeof name, "/melt.%03d.png", frame + 1);
        const std::string expected_file = d + "/expected" + std::to_string(frame) + ".png";
        const RunResult render = RunVelmora(
            {"render", "-f", kExamples + "/foreground.png", "-b", kExamples + "/background.png", "-o",
             expected_file, "-q", "--composite", "--foreground-collapse", "--background-collapse",
             "--set", wrap_width, "--set", "Blend Mode=Add"},
            d);
        ASSERT_EQ(render.code, 0) << render.err;
        const Pixels from_melt = ReadPixels(d + name), expected = ReadPixels(expected_file);
        ASSERT_TRUE(from_melt.Valid() && expected.Valid());
        EXPECT_LE(MaxDifference(from_melt, expected), 1.0f / 255 + 1e-6f);
        // The plate shows where the element does not reach: a corner is its.
        const Pixels plate = ReadPixels(kExamples + "/background.png");
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(from_melt.At(0, 0, c), plate.At(0, 0, c), 1e-6f);
    }
}

// A parameter as Kdenlive's description or MLT's list of the mixer's names it.
struct Parameter {
    std::string type;
    double dephault = 0, min = 0, max = 0, factor = 1, offset = 0;
};

// The description's parameters by name, and its root element's attributes.
std::map<std::string, Parameter> DescribedParameters(const std::string& xml, std::string* root) {
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("<transition ([^>]*)>"))) *root = m[1];
    std::map<std::string, Parameter> described;
    const std::regex parameter("<parameter ([^>]*)>"), attribute("(\\w+)=\"([^\"]*)\"");
    for (auto p = std::sregex_iterator(xml.begin(), xml.end(), parameter);
         p != std::sregex_iterator(); ++p) {
        const std::string attributes = (*p)[1];
        std::map<std::string, std::string> a;
        for (auto i = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             i != std::sregex_iterator(); ++i)
            a[(*i)[1]] = (*i)[2];
        Parameter d{a["type"], std::stod(a["default"])};
        if (a.count("factor")) {
            d.min = std::stod(a["min"]);
            d.max = std::stod(a["max"]);
            d.factor = std::stod(a["factor"]);
            d.offset = a.count("offset") ? std::stod(a["offset"]) : 0;
        }
        described[a["name"]] = d;
    }
    return described;
}

// The mixer's parameters by name and their defaults, as melt lists them.
std::map<std::string, double> MixerDefaults(const std::string& yaml) {
    std::map<std::string, double> defaults;
    const std::regex entry("\n    title: ([^\n]*)\n(?:    [^\n]*\n)*?    default: ([^\n]*)\n");
    for (auto e = std::sregex_iterator(yaml.begin(), yaml.end(), entry); e != std::sregex_iterator();
         ++e)
        defaults[(*e)[1]] = std::stod((*e)[2]);
    return defaults;
}

// Each mixer's description names the plug-in's parameters with their
// defaults, each control once (the former name of Tint / Saturation left
// out), and maps a slider's [0, 1] onto its slider range as Kdenlive shows it;
// the first mixer's is hidden, the composite mixer's listed.
TEST(KdenliveProjectTest, DescriptionsNameTheMixersParametersWithTheirDefaults) {
    VELMORA_NEEDS_FRONT_END(VELMORA_FREI0R_BUILT, "the frei0r plug-in");
    VELMORA_NEEDS_HOST("melt", "melt");
    const TempDir dir;
    for (const std::string mixer : {"velmora_light_wrap", "velmora_light_wrap_composite"}) {
        SCOPED_TRACE(mixer);
        std::string root;
        const auto described = DescribedParameters(
            ReadText(VELMORA_BINARY_DIR "/kdenlive/transitions/frei0r_" + mixer + ".xml"), &root);
        EXPECT_NE(root.find("tag=\"frei0r." + mixer + "\""), std::string::npos) << root;
        EXPECT_EQ(root.find("type=\"hidden\"") != std::string::npos, mixer == "velmora_light_wrap")
            << root;
        const RunResult query =
            RunOpenHost("melt", {"-query", "transition=frei0r." + mixer}, dir.path(), "query");
        ASSERT_EQ(query.code, 0) << query.err;
        auto defaults = MixerDefaults(query.out);
        ASSERT_EQ(defaults.erase("Tint / Saturation"), 1u) << query.out;
        ASSERT_EQ(described.size(), defaults.size()) << query.out;
        for (const auto& [name, d] : described) {
            SCOPED_TRACE(name);
            ASSERT_EQ(defaults.count(name), 1u);
            // melt shows six digits.
            EXPECT_NEAR(d.dephault, defaults[name], 1e-6);
            if (d.type == "animated" || d.type == "constant") {
                EXPECT_EQ(d.offset, d.min);
                EXPECT_EQ(d.factor + d.offset, d.max);
                // Kdenlive offsets only what it does not keyframe.
                EXPECT_EQ(d.type, d.offset == 0 ? "animated" : "constant");
            }
        }
        EXPECT_EQ(described.at("Wrap Width").max, 500);
        EXPECT_EQ(described.at("Tint/Saturation").min, -100);
    }
}

// The names of the display's windows that are shown ("" for none).
std::vector<std::string> ShownWindows(const std::string& display, const std::string& dir) {
    ChildProcess xdotool({"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"},
                         EnvironmentWith({"DISPLAY=" + display}), dir + "/xdotool.stdout",
                         dir + "/xdotool.stderr", /*die_with_test=*/true);
    std::istringstream lines(xdotool.Wait().out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : " | ") + n;
    return text;
}

struct OpenCase {
    const char* name;
    bool damaged;  // its clips taken out of the project's bin, which Kdenlive repairs, and says so
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class KdenliveOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(KdenliveOpenTest, KdenliveOpensTheProjectAndSaysWhetherItFoundProblems) {
    VELMORA_NEEDS_FRONT_END(VELMORA_FREI0R_BUILT, "the frei0r plug-in");
    VELMORA_NEEDS_HOST("kdenlive", "kdenlive");
    VELMORA_NEEDS_HOST("Xvfb", "xvfb");
    VELMORA_NEEDS_HOST("xdotool", "xdotool");
    VELMORA_NEEDS_HOST("dbus-daemon", "dbus-daemon");
    const OpenCase& c = GetParam();
    const TempDir dir;
    const std::string d = dir.path();
    namespace fs = std::filesystem;

    // The project beside its images, in a folder Kdenlive may write in.
    for (const char* file : {"foreground.png", "background.png"})
        fs::copy_file(kExamples + "/" + file, d + "/" + file);
    std::string project = ReadText(kExamples + "/light-wrap.kdenlive");
    if (c.damaged)
        for (const char* entry :
             {"  <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"00:00:04.960\"/>\n",
              "  <entry producer=\"producer1\" in=\"00:00:00.000\" out=\"00:00:04.960\"/>\n"}) {
            const size_t at = project.find(entry);
            ASSERT_NE(at, std::string::npos) << entry;
            project.erase(at, std::string(entry).size());
        }
    std::ofstream(d + "/light-wrap.kdenlive") << project;

    // A user's folders of its own: the build's descriptions as its
    // transitions data, and a configuration that has seen this version
    // start, so that no first-start wizard comes up.
    const std::string home = d + "/home";
    fs::create_directories(home + "/config");
    fs::create_directories(home + "/share/kdenlive");
    fs::create_directories(home + "/run");
    // Kdenlive keeps a lock in the temporary folder while it starts; one
    // left by a run that was killed makes the next ask about a crash.
    fs::create_directories(home + "/tmp");
    fs::permissions(home + "/run", fs::perms::owner_all);
    fs::create_directory_symlink(VELMORA_BINARY_DIR "/kdenlive/transitions",
                                 home + "/share/kdenlive/transitions");
    const VirtualDisplay display(d);
    ASSERT_FALSE(display.Display().empty()) << ReadText(d + "/xvfb.stderr");
    const std::string bus = "unix:path=" + d + "/bus";
    ChildProcess dbus({"dbus-daemon", "--session", "--nofork", "--address=" + bus},
                      EnvironmentWith({}), d + "/dbus.stdout", d + "/dbus.stderr",
                      /*die_with_test=*/true);
    for (int i = 0; i < 500 && !fs::exists(d + "/bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(d + "/bus")) << ReadText(d + "/dbus.stderr");

    const RunResult version = RunOpenHost(
        "kdenlive", {"--version"}, d, "kdenlive-version", std::chrono::seconds(120),
        {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus, "TMPDIR=" + home + "/tmp"});
    const size_t space = version.out.rfind(' ');
    ASSERT_NE(space, std::string::npos) << version.out << version.err;
    std::ofstream(home + "/config/kdenliverc")
        << "[version]\nversion=" << version.out.substr(space + 1);

    std::vector<std::string> env{"HOME=" + home,
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_DATA_HOME=" + home + "/share",
                                 "XDG_CACHE_HOME=" + home + "/cache",
                                 "XDG_RUNTIME_DIR=" + home + "/run",
                                 "TMPDIR=" + home + "/tmp",
                                 "DISPLAY=" + display.Display(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                 std::string("FREI0R_PATH=") + VELMORA_BINARY_DIR + "/frei0r"};
    if (std::string(VELMORA_SANITIZER_RUNTIME) != "") {
        env.push_back(std::string("LD_PRELOAD=") + VELMORA_SANITIZER_RUNTIME);
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    ChildProcess kdenlive({"kdenlive", d + "/light-wrap.kdenlive"}, EnvironmentWith(env),
                          d + "/kdenlive.stdout", d + "/kdenlive.stderr", /*die_with_test=*/true);

    // Kdenlive shows the project's window once it has read the project, and
    // a complaint in a window of its own, a dialog (whose title, unlike a
    // project window's, names no profile after " / "), before or after it.
    // The example is unchanged: its window's title has no mark of changes.
    const std::string main_window = "light-wrap / 320x320 25.00fps — Kdenlive";
    const auto is_dialog = [](const std::string& name) {
        return name.find(" / ") == std::string::npos;
    };
    std::vector<std::string> shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < until && !kdenlive.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shown = ShownWindows(display.Display(), d);
        for (const std::string& name : shown)
            settled = settled || name.rfind("light-wrap", 0) == 0 || is_dialog(name);
    }
    ASSERT_TRUE(settled) << "windows: " << Joined(shown) << "\n" << ReadText(d + "/kdenlive.stderr");
    // What it has to say comes while it builds the timeline; give it time.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    shown = ShownWindows(display.Display(), d);
    if (c.damaged) {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), is_dialog))
            << "windows: " << Joined(shown);
    } else {
        EXPECT_EQ(shown, std::vector<std::string>{main_window}) << ReadText(d + "/kdenlive.stderr");
    }
    EXPECT_FALSE(kdenlive.Finished()) << ReadText(d + "/kdenlive.stderr");
    // Kdenlive asks before it closes a project; it is stopped.
    kdenlive.Stop(SIGTERM, std::chrono::seconds(3));
    dbus.Stop(SIGTERM, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Projects, KdenliveOpenTest,
                         ::testing::Values(OpenCase{"TheExample", false},
                                           OpenCase{"ClipsMissingFromItsBin", true}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora_test
