#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/open_home_page.h"
#include "support/build_settings.h"
#include "support/controls_fixture.h"

// The test's own definition takes the place of the library's, so that the
// website button is seen without a browser opening.
namespace {
// Outlives each test's fixture, so the fixture's constructor empties it; otherwise a URL from an
// earlier test would be counted again.
std::vector<std::string> g_opened;
}
// A null URL is recorded as text, since building a std::string from null is undefined.
void OpenHomePage(const char* url) { g_opened.push_back(url ? url : "(null)"); }

namespace {

using velmora_test::CachedSetting;
using velmora_test::ControlsTest;
using velmora_test::RasterizationWarning;

// A file that can't be opened gives an empty string, so a search in the result fails the
// expectation instead of stopping the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class UserActionsTest : public ControlsTest {
protected:
    // Setup runs before the clearing because it can itself warn the user. EXPECT is used since
    // gtest's ASSERT macros can't be used in a constructor.
    UserActionsTest() {
        g_opened.clear();
        EXPECT_EQ(session.ParamsSetup(), PF_Err_NONE);
        host.ClearShown();
        host.ClearLog();
    }
};

TEST_F(UserActionsTest, WebsiteButtonOpensTheHomePageOnce) {
    const std::string url = CachedSetting("VELMORA_HOME_URL");
    ASSERT_FALSE(url.empty());
    // The button shares its label with the hidden version row; the user can
    // only reach the button.
    EXPECT_EQ(session.Find("velmora v1.0.0"), PARAM_WEBSITE);
    EXPECT_EQ(session.Click("Velmora v1.0.0"), PF_Err_NONE);
    // Comparing the whole list catches a missing or second opening as well as a wrong URL.
    EXPECT_EQ(g_opened, std::vector<std::string>{url});
    EXPECT_TRUE(host.ShownToUser().empty());
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(UserActionsTest, SilenceWarningsHidesTheBoxAndSilencesEveryLaterInstance) {
    // Without this precondition the hidden check after the click could pass with the click doing
    // nothing.
    ASSERT_FALSE(Hidden(PARAM_SILENCE_WARNINGS));  // the first update warned and showed it
    EXPECT_EQ(session.Click("silence warnings"), PF_Err_NONE);
    EXPECT_TRUE(Hidden(PARAM_SILENCE_WARNINGS));
    EXPECT_TRUE(host.ShownToUser().empty());
    EXPECT_EQ(host.Leaks(), "");
    const std::string file = prefs_dir.path() + "/velmora/preferences.ini";
    EXPECT_NE(ReadFile(file).find("[Velmora]\nSilence Warnings=1\n"), std::string::npos);

    // Another run, another instance whose marker is off: no warning.
    standin::Host next;
    next.SetEntryPoint(EntryPointFunc);
    // The same folder that the first host's file was read from, so the saved choice reaches the
    // second host.
    next.Prefs().SetDirectory(prefs_dir.path() + "/velmora");
    next.Comp().AddLayer(1, "Foreground", standin::Image(8, 8));
    next.Comp().SetEffectLayer(1);
    standin::EffectSession other(next);
    EXPECT_EQ(other.ParamsSetup(), PF_Err_NONE);
    EXPECT_TRUE(next.ShownToUser().empty());
    EXPECT_TRUE(next.Effect().Hidden(PARAM_SILENCE_WARNINGS));
    EXPECT_EQ(next.Effect().Definition(PARAM_INIT).u.bd.value, 0);
}

TEST_F(UserActionsTest, SilenceWarningsReportsWhatFailed) {
    // Each row breaks one step. An injected 21 must come back unchanged, while a missing blob
    // returns no error and is reported by the message alone.
    const struct {
        const char* failing;  // null: the host hands out no blob
        PF_Err result;
        const char* message;
    } cases[] = {
        {"AEGP_GetNewEffectForEffect", 21, "error: couldn't acquire application blob"},
        {"AEGP_SetDynamicStreamFlag", 21, "error: couldn't acquire application blob"},
        {"AEGP_DisposeEffect", 21, "error: couldn't acquire application blob"},
        {"AEGP_GetApplicationBlob", 21, "error: couldn't acquire application blob"},
        {nullptr, PF_Err_NONE, "error: couldn't acquire application blob"},
        {"AEGP_SetLong", 21, "error setting warning in app preferences"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "no blob");
        host.ClearFaults();
        // Set on every pass, so that the blob is missing in the null row only and is back for the
        // row after it.
        host.Prefs().SetBlobMissing(c.failing == nullptr);
        if (c.failing) host.FailFunction(c.failing, 21);
        EXPECT_EQ(Changed(PARAM_SILENCE_WARNINGS), c.result);
        EXPECT_EQ(Message(), c.message);
        // No failed attempt may leave the preference behind, which also keeps the rows
        // independent.
        EXPECT_FALSE(host.Prefs().Exists("Velmora", "Silence Warnings"));
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(UserActionsTest, GammaInfoAlertsTheSceneGammaAndTheVerdict) {
    const struct {
        float gamma;
        // The script carries a backslash and an n, which become the real line break in the
        // expected alert.
        const char* script;
        const char* alert;
    } cases[] = {
        {2.2f, "alert(\"Scene Gamma: 2.200000\\nGamma correction will be applied\");",
         "Scene Gamma: 2.200000\nGamma correction will be applied"},
        // 1.6f widened lies just above 1.6.
        {1.6f, "alert(\"Scene Gamma: 1.600000\\nGamma correction will be applied\");",
         "Scene Gamma: 1.600000\nGamma correction will be applied"},
        {1.0f, "alert(\"Scene Gamma: 1.000000\\nGamma correction won't be applied\");",
         "Scene Gamma: 1.000000\nGamma correction won't be applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma);
        host.ClearShown();
        host.ClearLog();
        host.Comp().SetWorkingGamma(c.gamma);
        EXPECT_EQ(session.Click("Gamma Info"), PF_Err_NONE);
        EXPECT_TRUE(Logged(std::string("AEGP_ExecuteScript: ") + c.script));
        EXPECT_EQ(host.ShownToUser(), std::vector<std::string>{c.alert});
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(UserActionsTest, GammaInfoWithoutAGammaShowsNothingAndReturnsTheError) {
    const char* failing[] = {"AEGP_GetEffectLayer",
                             "AEGP_GetLayerParentComp",
                             "AEGP_GetNewWorkingSpaceColorProfile",
                             "AEGP_GetColorProfileApproximateGamma",
                             "AEGP_ExecuteScript",
                             "AEGP_DisposeColorProfile"};
    for (const char* fn : failing) {
        SCOPED_TRACE(fn);
        host.ClearFaults();
        host.ClearShown();
        host.FailFunction(fn, 31);
        EXPECT_EQ(Changed(PARAM_GAMMA_INFO), 31);
        EXPECT_EQ(Message(), "");
        // The profile is disposed of after the alert has run, so this failure alone leaves one box
        // shown; its error is still returned.
        const bool alerted = std::string(fn) == "AEGP_DisposeColorProfile";
        EXPECT_EQ(host.ShownToUser().size(), alerted ? 1u : 0u);
        EXPECT_EQ(host.Leaks(), "");
    }
    // The effect not yet in a composition.
    host.ClearFaults();
    // The loop ends with the dispose fault set and its alert recorded. Left in place, the fault
    // could supply the expected error and the alert would fail the empty check.
    host.ClearShown();
    host.Comp().SetEffectLayer(0);
    EXPECT_NE(Changed(PARAM_GAMMA_INFO), PF_Err_NONE);
    EXPECT_TRUE(host.ShownToUser().empty());
    EXPECT_EQ(Message(), "");
}

TEST_F(UserActionsTest, AnyOtherControlAsksNothingOfTheHost) {
    for (const PF_ParamIndex index : {PARAM_BACKGROUND_BLUR, PARAM_VIEW, PARAM_AUTO_DETECT_GAMMA}) {
        SCOPED_TRACE(index);
        // The count already includes the calls made during setup, so each pass compares against a
        // fresh reading rather than zero.
        const long calls = host.FailableCalls();
        EXPECT_EQ(Changed(index), PF_Err_NONE);
        EXPECT_EQ(host.FailableCalls(), calls);
        EXPECT_EQ(Message(), "");
    }
    EXPECT_TRUE(g_opened.empty());
}

}  // namespace
