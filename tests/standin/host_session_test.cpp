#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "standin/control_panel.h"
#include "standin/version_word.h"
#include "shell/open_home_page.h"
#include "support/controls_fixture.h"

namespace {

using standin::SessionError;
using velmora_test::ControlsTest;

// ---------------------------------------------------------------- script engine
class ScriptEngineTest : public velmora_test::HostTest {
protected:
    // Goes the way a plugin would: enter the instance context, acquire the utility suite, call
    // through its table. The error is kept in a local so that the suite is released before
    // returning, whether the script was accepted or refused.
    A_Err Run(const char* script) {
        standin::Host::Scope scope(host.InstanceContext());
        const void* table = nullptr;
        EXPECT_EQ(host.AcquireSuite(kAEGPUtilitySuite, 11, &table), kSPNoError);
        const auto* utility = static_cast<const AEGP_UtilitySuite5*>(table);
        const A_Err err = utility->AEGP_ExecuteScript(0, script, true, nullptr, nullptr);
        host.ReleaseSuite(kAEGPUtilitySuite, 11);
        return err;
    }
};

// Escapes resolve from left to right, each consuming its two characters. In the third case the
// script holds two backslashes and then an n: the pair becomes one backslash and the n stays a
// letter, so no line break appears.
TEST_F(ScriptEngineTest, AlertShowsItsTextWithTheStringEscapesResolved) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(alert("two\nlines");)", "two\nlines"},
        {R"(alert("say \"hi\"");)", "say \"hi\""},
        {R"(alert("back\\slash\\n");)", "back\\slash\\n"},
        {R"(alert("");)", ""},
        {"  alert(\"padded\");\n", "padded"},
    };
    for (const auto& c : cases) {
        // Without this the list would still hold the alerts of earlier cases, and the comparison
        // below expects exactly one entry. An empty alert still counts as shown: one empty string,
        // not an empty list.
        host.ClearShown();
        EXPECT_EQ(Run(c.first), A_Err_NONE) << c.first;
        EXPECT_EQ(host.ShownToUser(), std::vector<std::string>{c.second}) << c.first;
    }
}

// The accepted form is one whole alert statement with one double-quoted literal, so near misses
// are refused as a whole. The second case matters most: its first alert is well formed by itself,
// yet must not be shown before the rest is rejected.
TEST_F(ScriptEngineTest, AnythingElseIsRefusedAndNothingRuns) {
    const char* refused[] = {
        R"(alert("no semicolon"))",
        R"(alert("one"); alert("two");)",
        R"(alert("a" + "b");)",
        R"(alert('single');)",
        R"(alert("unknown \t escape");)",
        R"(alert("unterminated);)",
        R"(alert("dangling \);)",
        "alert(\"raw\nbreak\");",
        R"(app.quit();)",
        R"(Alert("case");)",
        "",
    };
    for (const char* script : refused) {
        EXPECT_NE(Run(script), A_Err_NONE) << script;
    }
    // Nothing is cleared between the scripts, so this one check after the loop covers them all.
    EXPECT_TRUE(host.ShownToUser().empty());
}

// ---------------------------------------------------------------- session
std::vector<std::pair<PF_Cmd, PF_ParamIndex>> g_commands;

// Stands in for the plugin's entry point and forwards every argument and the result unchanged, so
// the plugin behaves as if called directly.
PF_Err Recording(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra) {
    // What extra points to depends on the command, so it is cast only for a changed parameter.
    // Other commands are noted with -1, which is no parameter's index.
    const PF_ParamIndex index = cmd == PF_Cmd_USER_CHANGED_PARAM
                                    ? static_cast<PF_UserChangedParamExtra*>(extra)->param_index
                                    : -1;
    // Noted before forwarding, so the list keeps the order of arrival even if the call below leads
    // to further commands.
    g_commands.emplace_back(cmd, index);
    return EntryPointFunc(cmd, in_data, out_data, params, output, extra);
}

class SessionTest : public ControlsTest {
protected:
    // The recorder is installed before the set-up so that it sees the commands that follow, and
    // the list is cleared last so that a test starts with no set-up commands in it.
    SessionTest() {
        host.SetEntryPoint(Recording);
        EXPECT_EQ(session.ParamsSetup(), PF_Err_NONE);
        g_commands.clear();
    }
    // Reads the whole panel again on each call and returns a copy, so a row taken before a change
    // keeps the old state for comparison.
    standin::ControlRow Row(PF_ParamIndex index) {
        return standin::ReadControls(host.Effect()).at(index);
    }
    // Gives the refusal's message, or an empty string if the value was accepted. Callers search it
    // for a non-empty text, which an empty string can't contain, so a wrongly accepted value fails
    // their check.
    std::string Refusal(const std::string& control, const std::string& value) {
        try {
            session.Set(control, value);
        } catch (const SessionError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(SessionTest, SetUpSendsGlobalSetupParamsSetupAndAFirstUpdate) {
    g_commands.clear();
    // A second session on the same host, which still has the recorder as its entry point. Asking
    // for the parameter set-up alone must send the global set-up first.
    standin::EffectSession fresh(host);
    EXPECT_EQ(fresh.ParamsSetup(), PF_Err_NONE);
    const std::vector<std::pair<PF_Cmd, PF_ParamIndex>> expected = {
        {PF_Cmd_GLOBAL_SETUP, -1}, {PF_Cmd_PARAMS_SETUP, -1}, {PF_Cmd_UPDATE_PARAMS_UI, -1}};
    EXPECT_EQ(g_commands, expected);
    std::string about;
    EXPECT_EQ(fresh.About(&about), PF_Err_NONE);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the text free.
    EXPECT_EQ(about.rfind("Velmora v1.0\r\n\nWraps your layer in background luminance.", 0), 0u)
        << about;
}

TEST_F(SessionTest, ControlsAreFoundByLabelOrByTheTextTheyCarry) {
    const std::pair<const char*, PF_ParamIndex> cases[] = {
        {"background blur", PARAM_BACKGROUND_BLUR},
        {"VIEW", PARAM_VIEW},
        {"Silence Warnings", PARAM_SILENCE_WARNINGS},
        {"aesdk blur", PARAM_AESDK_BLUR},
        {"Gamma Info", PARAM_GAMMA_INFO},
        {"Tint / Saturation", PARAM_TINT_SATURATION},
    };
    for (const auto& c : cases) EXPECT_EQ(session.Find(c.first), c.second) << c.first;
    // The whole label has to match, ignoring case: "Wrap" is only the start of "Wrap Width". The
    // empty name is refused although some rows, such as the group ends, have an empty label.
    EXPECT_THROW(session.Find("Wrap"), SessionError);
    EXPECT_THROW(session.Find(""), SessionError);
}

TEST_F(SessionTest, ValuesAreParsedAsTheControlAcceptsThem) {
    // A popup takes an entry's text in any case or its number counted from 1. Separators take up
    // numbers too: View lists Background, a separator, then Wrap Matte, so "wrap matte" reads back
    // as 3.
    const struct {
        const char* control;
        const char* text;
        double value;  // as the panel reads it afterwards
    } accepted[] = {
        {"View", "wrap matte", 3},       {"View", "5", 5},
        {"Blend Mode", "Soft Light", 9}, {"Blend Mode", " 1 ", 1},
        {"Premult Background", "on", 1}, {"Premult Background", "FALSE", 0},
        {"Premult Background", "1", 1},  {"Wrap Width", "2000", 2000},
        {"Wrap Width", "0", 0},          {"Tint / Saturation", "-100", -100},
        {"Exposure", "2.5", 2.5},        {"Wrap Width", "1e2", 100},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(std::string(c.control) + " = " + c.text);
        EXPECT_EQ(session.Set(c.control, c.text), PF_Err_NONE);
        const standin::ControlRow row = Row(session.Find(c.control));
        ASSERT_TRUE(row.value.has_value());
        EXPECT_EQ(*row.value, c.value);
    }

    // Numbers must be plain decimals using up the whole text, which rules out "10px" and the
    // hexadecimal forms. "nan" needs its own care, since every ordering comparison with it is
    // false and a test for below 0 or above 2000 would let it pass. For View, 2 is a separator,
    // and 0 and 8 lie outside its entries 1 to 7.
    const struct {
        const char* control;
        const char* text;
        const char* names;  // what the refusal says is accepted
    } refused[] = {
        {"View", "2",
         "Background (1), Wrap Matte (3), Wrap Solo (4), Wrap on Black (5), Final Composite (7)"},
        {"View", "(-", "Final Composite (7)"},
        {"View", "8", "Final Composite (7)"},
        {"View", "0", "Background (1)"},
        {"Blend Mode", "Overlay", "Over (1), Under (2), Screen (4)"},
        {"Premult Background", "yes", "on, off, true, false, 1 or 0"},
        {"Wrap Width", "2000.5", "from 0 to 2000"},
        {"Wrap Width", "-1", "from 0 to 2000"},
        {"Wrap Width", "nan", "from 0 to 2000"},
        {"Wrap Width", "10px", "from 0 to 2000"},
        {"Wrap Width", "0x10", "from 0 to 2000"},
        {"Wrap Width", "0x1p3", "from 0 to 2000"},
        {"Wrap Width", "inf", "from 0 to 2000"},
        {"Background Layer", "5", "none or the id of a layer"},
        {"Gamma Info", "1", "is a button"},
        {"Luminance Bias", "1", "holds no value"},
        {"Left", "1", "is hidden"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.control) + " = " + c.text);
        // Looked up outside Refusal, so a misspelt control in the table ends the test instead of
        // passing for a refusal.
        const PF_ParamIndex index = session.Find(c.control);
        const standin::ControlRow before = Row(index);
        const std::string why = Refusal(c.control, c.text);
        EXPECT_NE(why.find(c.names), std::string::npos) << why;
        // A refused value must leave the control as it was. The values are optionals, so this also
        // holds for controls without one, such as a button.
        EXPECT_EQ(Row(index).value, before.value);
    }
    EXPECT_EQ(session.Set("Background Layer", "1"), PF_Err_NONE);
    EXPECT_EQ(Row(PARAM_BACKGROUND_LAYER).value, 1.0);
    // Clearing the layer leaves the row with no value at all, which differs from a value of 0.
    EXPECT_EQ(session.Set("Background Layer", "none"), PF_Err_NONE);
    EXPECT_FALSE(Row(PARAM_BACKGROUND_LAYER).value.has_value());
}

TEST_F(SessionTest, SupervisedChangesReachThePluginThenUpdateThePanel) {
    using Sent = std::vector<std::pair<PF_Cmd, PF_ParamIndex>>;
    // An empty list means the plugin is told nothing. A supervised control sends the change with
    // its own index first and the panel update second, so the update can reflect what the change
    // did.
    const struct {
        const char* control;
        const char* value;
        Sent sent;
    } cases[] = {
        {"View",
         "Background",
         {{PF_Cmd_USER_CHANGED_PARAM, PARAM_VIEW}, {PF_Cmd_UPDATE_PARAMS_UI, -1}}},
        {"Auto Detect Gamma",
         "off",
         {{PF_Cmd_USER_CHANGED_PARAM, PARAM_AUTO_DETECT_GAMMA}, {PF_Cmd_UPDATE_PARAMS_UI, -1}}},
        {"Blend Mode", "Add", {}},
        {"Wrap Width", "12", {}},
    };
    // Only the command list is reset for each case. The control values carry over, and the panel
    // checks after the loop rely on View being at Background and Auto Detect Gamma being off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        g_commands.clear();
        EXPECT_EQ(session.Set(c.control, c.value), PF_Err_NONE);
        EXPECT_EQ(g_commands, c.sent);
    }
    // What the updates did, as the panel shows it.
    EXPECT_TRUE(Row(PARAM_BLEND_MODE).greyed);
    EXPECT_TRUE(Row(PARAM_GAMMA_INFO).hidden);
    // This control is greyed while Auto Detect Gamma is on, as it is after set-up, so finding it
    // free shows that the switch to off took effect.
    EXPECT_FALSE(Row(PARAM_GAMMA_CORRECTION).greyed);
}

// A refusal carries its reason, the control and what would be accepted,
// for its callers to word; greyed controls are refused to a user only.
TEST_F(SessionTest, ARefusalSaysItsReasonTheControlAndTheCandidates) {
    using Reason = standin::Refusal::Reason;
    // The candidates are suggestions: a misspelt control yields a known label, and a misspelt
    // popup entry yields a real entry. An empty candidate here leaves the list unchecked rather
    // than requiring it to be empty.
    const struct {
        const char* control;
        const char* value;
        bool as_user;
        Reason reason;
        const char* name;
        const char* candidate;  // one of the candidates, or "" for none
    } cases[] = {
        {"Wrap Widht", "3", false, Reason::kUnknownControl, "Wrap Widht", "Wrap Width"},
        {"AESDK Blur", "on", false, Reason::kHidden, "AESDK Blur", ""},
        {"Gamma Correction", "on", true, Reason::kGreyed, "Gamma Correction", ""},
        {"Wrap Width", "2001", false, Reason::kOutOfRange, "Wrap Width", ""},
        {"Wrap Width", "wide", false, Reason::kBadValue, "Wrap Width", ""},
        {"Blend Mode", "Scren", false, Reason::kBadValue, "Blend Mode", "Screen"},
        {"Premult Background", "maybe", false, Reason::kBadValue, "Premult Background", ""},
        {"Gamma Info", "1", false, Reason::kNoValue, "Gamma Info", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "=" + c.value);
        try {
            // Inside the try because an unknown control is refused here already, before any value
            // is looked at.
            const PF_ParamIndex index = session.Find(c.control);
            session.Set(index, c.value, c.as_user);
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            const standin::Refusal& r = e.Why();
            EXPECT_EQ(r.reason, c.reason) << e.what();
            EXPECT_EQ(r.name, c.name);
            // Looking up an unknown name again would throw from within this handler and end the
            // test, so that case has no index to compare.
            if (c.reason != Reason::kUnknownControl) {
                EXPECT_EQ(r.index, session.Find(c.control));
            }
            if (*c.candidate) {
                EXPECT_NE(std::find(r.candidates.begin(), r.candidates.end(), c.candidate),
                          r.candidates.end());
            }
            // "(-" marks a popup separator, which can't be chosen and so must not be offered.
            for (const std::string& candidate : r.candidates) EXPECT_NE(candidate, "(-");
        }
    }
    // What the user cannot change may still be set by the host itself.
    EXPECT_EQ(session.Set(session.Find("Gamma Correction"), "on"), PF_Err_NONE);
}

// A click is the user's own act, so hidden and greyed controls refuse it. On a checkbox it flips
// the value: 0 to 1, then back to 0.
TEST_F(SessionTest, ClickPressesOnlyWhatTheUserCanReach) {
    EXPECT_EQ(session.Click("Premult Background"), PF_Err_NONE);
    EXPECT_EQ(Row(PARAM_PREMULT_BACKGROUND).value, 1.0);
    EXPECT_EQ(session.Click("Premult Background"), PF_Err_NONE);
    EXPECT_EQ(Row(PARAM_PREMULT_BACKGROUND).value, 0.0);
    EXPECT_TRUE(g_commands.empty());  // not supervised

    const std::pair<const char*, const char*> refused[] = {
        {"AESDK Blur", "is hidden"},
        {"Gamma Correction", "is greyed out"},  // while Auto Detect Gamma is on
        {"Wrap Width", "neither a button nor a checkbox"},
    };
    for (const auto& c : refused) {
        try {
            session.Click(c.first);
            ADD_FAILURE() << c.first << " was pressed";
        } catch (const SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
        }
    }
    // Still empty since set-up, so the refused clicks sent the plugin nothing either.
    EXPECT_TRUE(g_commands.empty());
}

// A row as one line, every field in a fixed order, so that a whole row is
// compared at once and a difference reads plainly.
std::string RowText(const standin::ControlRow& row) {
    // A missing number prints as "-", which keeps it distinct from a real 0.
    const auto number = [](const std::optional<double>& v) {
        return v ? standin::NumberText(*v, false) : std::string("-");
    };
    std::string choices;
    for (const std::string& c : row.choices) choices += (choices.empty() ? "" : "|") + c;
    // The three flags print only when set, whereas the other fields are always present, with "-"
    // for a missing one. The expected rows depend on this exact spacing and order.
    return std::to_string(row.index) + " '" + row.label + "' " + standin::TypeName(row.type) +
           " id=" + (row.disk_id ? std::to_string(*row.disk_id) : "-") +
           " value=" + number(row.value) + " default=" + number(row.dephault) +
           " valid=" + number(row.valid_min) + ".." + number(row.valid_max) +
           " slider=" + number(row.slider_min) + ".." + number(row.slider_max) +
           " choices=" + choices + (row.hidden ? " hidden" : "") + (row.greyed ? " greyed" : "") +
           (row.collapsed ? " collapsed" : "") + " group=" + row.group.value_or("-");
}

TEST_F(SessionTest, ControlPanelReadsBackEveryControl) {
    // Set directly on the effect, not through the session, so that row 6 has a layer to show.
    host.Effect().SetLayer(PARAM_BACKGROUND_LAYER, kEffectLayer);
    const std::vector<standin::ControlRow> rows = standin::ReadControls(host.Effect());
    // Stops the test on a wrong count, because the rows below are indexed without a bounds check.
    ASSERT_EQ(rows.size(), static_cast<size_t>(PARAM_COUNT));
    // The leading number is the position in the panel and id the separate disk id: row 27 has id
    // 1. An entry that ends a group still names that group.
    const std::pair<PF_ParamIndex, const char*> expected[] = {
        {0, "0 '' layer id=- value=- default=- valid=-..- slider=-..- choices= group=-"},
        {3,
         "3 '' group_end id=31 value=- default=- valid=-..- slider=-..- choices= group=Velmora "
         "v1.0.0"},
        {6,
         "6 'Background Layer' layer id=7 value=1 default=- valid=-..- slider=-..- choices= group=-"},
        {7,
         "7 'Silence Warnings' checkbox id=26 value=0 default=0 valid=-..- slider=-..- choices= "
         "group=-"},
        {14,
         "14 'Bias Amount' slider id=19 value=0 default=0 valid=0..100 slider=0..100 choices= "
         "group=Luminance Bias"},
        {20,
         "20 'Gamma Correction' checkbox id=15 value=0 default=0 valid=-..- slider=-..- choices= "
         "greyed "
         "collapsed group=Linear Workflow"},
        {23,
         "23 'View' popup id=11 value=7 default=7 valid=-..- slider=-..- "
         "choices=Background|(-|Wrap Matte|Wrap Solo|Wrap on Black|(-|Final Composite group=-"},
        {27,
         "27 'Left' slider id=1 value=0 default=0 valid=-1000..1000 slider=0..5 choices= hidden "
         "group=Debug"},
    };
    for (const auto& [index, text] : expected) EXPECT_EQ(RowText(rows[index]), text);

    const auto panel = standin::ReadControls(host.Effect());
    // The text form names the popup's entry, where the row itself holds the number 7.
    EXPECT_EQ(standin::ValueText(panel[PARAM_VIEW]), "Final Composite");
    EXPECT_EQ(standin::ValueText(panel[PARAM_AUTO_DETECT_GAMMA]), "on");
    EXPECT_EQ(standin::ValueText(panel[PARAM_EXPOSURE]), "1");
    EXPECT_EQ(standin::ValueText(panel[PARAM_BACKGROUND_LAYER]), "1");
}

#if defined(__linux__)
// The opener gets the URL as its one argument, character for character, and
// no shell ever interprets it. A stand-in xdg-open records what it was given.
TEST(OpenHomePage, PassesTheUrlAsOneArgumentWithoutAShell) {
    velmora_test::TempDir dir;
    const std::string record = dir.path() + "/args";
    const std::string opener = dir.path() + "/xdg-open";
    {
        // The inner block closes the file before it is run. Until then its text may not be fully
        // written, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(opener);
        // Writes the argument count and then each argument on its own line. The record is built
        // under a temporary name and renamed, so once the awaited name exists its content is
        // complete.
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$#\" \"$@\" > '" << record << ".tmp'\n"
               << "mv '" << record << ".tmp' '" << record << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* saved = std::getenv("PATH");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string keep = saved ? saved : "";
    // The temporary directory comes first so that its xdg-open is found before an installed one;
    // the system directories remain for the mv that the script calls.
    setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);

    // A shell would split this at the space and act on the semicolon, the substitutions and the
    // quotes; its touch command would create the file "pwned", whose absence is checked at the
    // end.
    const std::string url =
        "https://example.com/a b?x=1;touch '" + dir.path() + "/pwned'&y=$(id)`id`\"";
    OpenHomePage(url.c_str());
    setenv("PATH", keep.c_str(), 1);

    // The opener runs detached; wait for its record rather than for it.
    for (int i = 0; i < 2000 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::ostringstream got;
    got << in.rdbuf();
    // The leading 1 is the argument count, so a URL split into several arguments fails even if all
    // its characters arrived.
    EXPECT_EQ(got.str(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pwned"));
}
#endif

}  // namespace

// ---------------------------------------------------------------- version word
TEST(VersionWord, UnpacksEveryFieldOfThePackedWord) {
    struct Case {
        // The second case fills the minor, bug and build fields to their limits (4, 4 and 9 bits),
        // so a mask that is too narrow or a wrong shift shows up. The major version is split: its
        // low three bits sit apart from the upper four. 9 is 8 + 1 and needs both parts, while 120
        // is 15 times 8 and leaves the low part zero.
        unsigned major, minor, bug, stage, build;
    } cases[] = {{1, 0, 0, PF_Stage_DEVELOP, 1},
                 {7, 15, 15, PF_Stage_RELEASE, 511},
                 {9, 2, 3, PF_Stage_BETA, 40},  // a major version above 7 uses bits 26-29
                 {120, 1, 0, PF_Stage_ALPHA, 0}};
    for (const Case& c : cases) {
        const standin::EffectVersion v =
            standin::UnpackVersion(PF_VERSION(c.major, c.minor, c.bug, c.stage, c.build));
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.bug, c.bug);
        EXPECT_EQ(v.stage, c.stage);
        EXPECT_EQ(v.build, c.build);
    }
    EXPECT_EQ(standin::VersionText(PF_VERSION(2, 1, 3, PF_Stage_BETA, 7)), "2.1.3 beta, build 7");
}

TEST_F(SessionTest, GlobalSetupKeepsTheVersionThePluginReports) {
    standin::EffectSession fresh(host);
    // Zero stands for no version known yet; the value arrives with the global set-up, with no
    // parameter set-up needed.
    EXPECT_EQ(fresh.MyVersion(), 0u);
    ASSERT_EQ(fresh.GlobalSetup(), PF_Err_NONE);
    // The low part of the major version starts at bit 19, so major 1 gives 0x00080000, and build 1
    // in the lowest bits adds 1. Minor, bug and the develop stage are all zero.
    EXPECT_EQ(fresh.MyVersion(), 0x00080001u);
    EXPECT_EQ(standin::VersionText(fresh.MyVersion()), "1.0.0 develop, build 1");
}
