// The one application preference (Silence Warnings) as the velmora command
// shows it: where it lives, how it is undone, why a silenced control is
// hidden, and what a click and the rasterization warning tell the user.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "support/build_settings.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

constexpr char kWarning[] = "velmora: Warning: continuous rasterization is not set";
constexpr char kAdvice[] =
    "velmora: the layer is uncollapsed because --uncollapsed (or --foreground-uncollapsed) asked "
    "for it; without it the command collapses its layers and the warning does not come, or "
    "silence it for good with `velmora click \"Silence Warnings\"`\n";

class CliPreferencesTest : public ::testing::Test {
protected:
    CliPreferencesTest() : d(dir.path()), prefs(d + "/config/velmora/preferences.ini") {}

    void WritePreferences(const std::string& text) {
        fs::create_directories(fs::path(prefs).parent_path());
        std::ofstream(prefs, std::ios::binary) << text;
    }
    RunResult Run(const std::vector<std::string>& args) { return RunVelmora(args, d); }

    TempDir dir;
    std::string d;
    std::string prefs;
};

TEST_F(CliPreferencesTest, ListsTheFileAndResetRemovesOnlyVelmorasSection) {
    EXPECT_EQ(Run({"preferences"}).out, "# " + prefs + "\n# nothing is set\n");
    WritePreferences("[Other]\nkept=3\n[Velmora]\nSilence Warnings=1\n");
    RunResult r = Run({"preferences"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "# " + prefs +
                         "\n[Other]\nkept=3\n[Velmora]\n# the rasterization warning and its "
                         "checkbox stay hidden; `velmora preferences --reset` brings it back\n"
                         "Silence Warnings=1\n");

    r = Run({"preferences", "--reset"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("removed [Velmora] from " + prefs), std::string::npos) << r.out;
    EXPECT_EQ(ReadText(prefs).find("Velmora]"), std::string::npos) << ReadText(prefs);
    EXPECT_NE(ReadText(prefs).find("[Other]\nkept=3\n"), std::string::npos) << ReadText(prefs);
    EXPECT_EQ(FilesContaining(fs::path(prefs).parent_path().string(), "tmp").size(), 0u);
    r = Run({"preferences", "--reset"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("nothing to reset"), std::string::npos) << r.out;

    // A damaged file is reported and never rewritten from what could be read.
    const std::string damaged = "[Other]\nkept=3\nno value here\n[Velmora]\nSilence Warnings=1\n";
    WritePreferences(damaged);
    for (const char* reset : {"", "--reset"}) {
        r = Run(*reset ? std::vector<std::string>{"preferences", reset}
                       : std::vector<std::string>{"preferences"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "velmora: " + prefs + ": line 3 is damaged (expected key=value)" +
                             (*reset ? "; the file is left as it is\n" : "\n"));
    }
    EXPECT_EQ(ReadText(prefs), damaged);
}

// A click that cannot save its preference fails with the host's reason, and
// leaves the file as it was: its other lines and its mode.
TEST_F(CliPreferencesTest, AClickThatCannotSaveSaysWhyAndLeavesTheFileAlone) {
    const std::string damaged = "# mine\n[Other]\nkept=3\nno value here\n";
    struct Case {
        std::string file;                   // empty: none
        std::vector<std::string> launcher;  // what the command runs under
        std::string why;
    } cases[] = {
        {damaged, {}, "line 4 is damaged (expected key=value); the file is left as it is"},
        // Files may not grow past 512 bytes (the error message stays under):
        // the system's reason, not just the effect's error.
        {"# " + std::string(1500, '-') + "\n[Other]\nkept=3\n",
         {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""},
         "cannot write: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        WritePreferences(c.file);
        ASSERT_EQ(chmod(prefs.c_str(), 0644), 0);
        const RunResult r =
            RunVelmora({"click", "Silence Warnings", "-q", "--uncollapsed"}, d, c.launcher);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "velmora: " + prefs + ": not saved: " + c.why + "\n");
        EXPECT_EQ(ReadText(prefs), c.file);
        struct stat st {};
        ASSERT_EQ(stat(prefs.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(FilesContaining(fs::path(prefs).parent_path().string(), "tmp").size(), 0u);
    }
}

// Silencing is confirmed, refused back with the reason and the way out, and
// undone by the reset: the warning comes back with the command's own advice.
TEST_F(CliPreferencesTest, SilencingIsConfirmedExplainedAndUndone) {
    // The checkbox shows with the warning, which only an uncollapsed layer gets.
    RunResult r = Run({"click", "Silence Warnings", "--quiet", "--uncollapsed"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Silence Warnings: the warning will not be shown again (saved in " + prefs +
                         "); `velmora preferences --reset` brings it back\n");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"params", "--set", "Silence Warnings=off"},
          std::vector<std::string>{"click", "Silence Warnings"}}) {
        r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "velmora: " + std::string(args[0] == "click" ? "click" : "--set") +
                             ": 'Silence Warnings' is hidden in the effect controls: the "
                             "rasterization warning is silenced for good (Silence Warnings=1 in " +
                             prefs +
                             ") and the checkbox shows only with the warning; "
                             "`velmora preferences --reset` brings it back\n");
    }
    EXPECT_EQ(Run({"params"}).err, "");

    ASSERT_EQ(Run({"preferences", "--reset"}).code, 0);
    r = Run({"params", "--uncollapsed"});
    EXPECT_EQ(r.err.rfind(kWarning, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("by clicking 'Silence Warnings'.\n" + std::string(kAdvice)),
              std::string::npos)
        << r.err;
}

// Set rather than clicked, the preference is still said to last.
TEST_F(CliPreferencesTest, SettingSilenceWarningsSaysItIsKeptAndHowToUndoIt) {
    const RunResult r = Run({"params", "--uncollapsed", "--set", "Silence Warnings=on"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("velmora: warning: --set \"Silence Warnings=on\" is an application "
                         "preference: Silence Warnings: the warning will not be shown again "
                         "(saved in " +
                         prefs + "); `velmora preferences --reset` brings it back\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(ReadText(prefs).find("Silence Warnings=1"), std::string::npos);
}

// The warning and its advice come from every command that applies the
// effect to an uncollapsed layer, once; the command's own collapsed layers
// get none, --quiet shows none.
TEST_F(CliPreferencesTest, TheWarningIsFollowedByWhatToDoHere) {
    const std::string fg = ExampleFile("foreground.png"), bg = ExampleFile("background.jpg");
    struct Case {
        std::vector<std::string> args;
        bool warned;
    } cases[] = {
        {{"render", "-f", fg, "-b", bg, "-o", "OUT", "--uncollapsed"}, true},
        {{"render", "-f", fg, "-b", bg, "-o", "OUT", "--foreground-uncollapsed"}, true},
        {{"render", "-f", fg, "-b", bg, "-o", "OUT", "--background-uncollapsed"}, false},
        {{"render", "-f", fg, "-b", bg, "-o", "OUT"}, false},
        {{"render", "-f", fg, "-b", bg, "-o", "OUT", "--foreground-collapse"}, false},
        {{"render", "-f", fg, "-b", bg, "-o", "OUT", "--uncollapsed", "--quiet"}, false},
        {{"params", "--uncollapsed"}, true},
        {{"params"}, false},
        {{"params", "--foreground-collapse", "--background-collapse"}, false},
        {{"params", "--uncollapsed", "--quiet"}, false},
        {{"click", "Premult Background", "--uncollapsed"}, true},
        {{"click", "Premult Background"}, false},
        {{"click", "Premult Background", "--uncollapsed", "-q"}, false},
    };
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        std::vector<std::string> args = cases[k].args;
        for (std::string& a : args)
            // An output of its own: the cases run at once.
            if (a == "OUT") a = d + "/out" + std::to_string(k) + ".png";
        runs.push_back(std::make_unique<VelmoraProcess>(args, d, "case" + std::to_string(k)));
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 0) << r.err;
        if (!c.warned) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.err.rfind(kWarning, 0), 0u) << r.err;
        // The effect's text as it wrote it, then the command's one line.
        const size_t advice = r.err.find(kAdvice);
        ASSERT_NE(advice, std::string::npos) << r.err;
        EXPECT_EQ(advice + std::string(kAdvice).size(), r.err.size()) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
    }
}

TEST_F(CliPreferencesTest, AClickSaysWhatHappened) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"click", "Premult Background"}, "Premult Background: now on\n"},
        {{"click", "--set", "Premult Background=on", "Premult Background"},
         "Premult Background: now off\n"},
        {{"click", "Gamma Info", "--scene-gamma", "2.2"},
         "Scene Gamma: 2.200000\nGamma correction will be applied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.push_back("--quiet");
        const RunResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// The website button: the page the effect opens, through an opener that only
// notes what it was given.
TEST_F(CliPreferencesTest, TheWebsiteButtonSaysWhichPageItOpened) {
    fs::create_directories(d + "/bin");
    const std::string noted = d + "/opened.txt";
    std::ofstream(d + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > " << noted
                                       << ".part && mv " << noted << ".part " << noted << "\n";
    fs::permissions(d + "/bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const RunResult r = RunVelmora({"click", "Velmora v1.0.0", "--quiet"}, d,
                                   {"env", "PATH=" + d + "/bin:" + (path ? path : "/usr/bin")});
    EXPECT_EQ(r.code, 0) << r.err;
    // The build's own domain and page (velmora.kestrelyn.com by default).
    const std::string domain = CachedSetting("VELMORA_WEB_DOMAIN");
    const std::string page = CachedSetting("VELMORA_HOME_URL");
    ASSERT_FALSE(domain.empty() || page.empty());
    EXPECT_EQ(r.out,
              "Velmora v1.0.0: the effect opened its home page (" + domain + ") in the browser\n");
    // The opener runs on its own after the command has ended.
    for (int wait = 0; wait < 200 && !fs::exists(noted); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(ReadText(noted), page);
}

}  // namespace
}  // namespace velmora_test
