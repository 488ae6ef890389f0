#include <initializer_list>
#include <memory>

#include "support/controls_fixture.h"

namespace {

using velmora_test::ControlsTest;
using velmora_test::RasterizationWarning;

class UpdateParamsUITest : public ControlsTest {
protected:
    UpdateParamsUITest() { Register(); }
    PF_Err Update() {
        // Cleared first, so that positions and matches in the log belong to this update alone.
        host.ClearLog();
        return Send(PF_Cmd_UPDATE_PARAMS_UI);
    }
    bool Marker() { return host.Effect().Definition(PARAM_INIT).u.bd.value != 0; }
    void ExpectDebugAndVersionRowHidden() {
        // The end marker is part of the range. The website control is the counterexample: it must
        // stay visible, so hiding everything would not pass.
        for (PF_ParamIndex i = PARAM_DEBUG_START; i <= PARAM_DEBUG_END; ++i)
            EXPECT_TRUE(Hidden(i)) << i;
        EXPECT_TRUE(Hidden(PARAM_VERSION_START));
        EXPECT_FALSE(Hidden(PARAM_WEBSITE));
    }
    // Arms calls that a test expects not to happen; the test then checks that no fault fired.
    void FailAll(std::initializer_list<const char*> calls) {
        for (const char* call : calls) host.FailFunction(call, 99);
    }
    // Index of the first log line starting with `prefix`, -1 when none.
    long LogIndex(const std::string& prefix) const {
        const auto lines = host.LogLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<long>(i);
        }
        return -1;
    }
};

TEST_F(UpdateParamsUITest, FirstRunWarnsOnlyWithoutCollapseAndSetsTheMarkerInOneUndoStep) {
    for (const bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "collapse transformations on" : "off");
        // Registers again because the previous pass turned the marker on, and a marked instance
        // would skip the warning being tested.
        Register();
        host.Comp().SetLayerFlags(
            kEffectLayer, AEGP_LayerFlag_VIDEO_ACTIVE | (collapsed ? AEGP_LayerFlag_COLLAPSE : 0));
        ASSERT_TRUE(Hidden(PARAM_SILENCE_WARNINGS));  // as registered

        EXPECT_EQ(Update(), PF_Err_NONE);
        EXPECT_EQ(Message(), collapsed ? "" : RasterizationWarning());
        EXPECT_EQ(Hidden(PARAM_SILENCE_WARNINGS), collapsed);
        EXPECT_TRUE(Marker());
        const long begin = LogIndex("undo group begin");
        const long set = LogIndex("AEGP_SetStreamValue " + std::to_string(PARAM_INIT) + " = 1");
        const long end = LogIndex("undo group end");
        // Only the first position is compared with 0. The chain makes the other two larger, so a
        // line that is absent from the log, at -1, fails it as well.
        EXPECT_TRUE(begin >= 0 && begin < set && set < end) << begin << " " << set << " " << end;
        ExpectDebugAndVersionRowHidden();
        EXPECT_EQ(host.Leaks(), "");

        // Once the marker is set the instance never warns again.
        host.Comp().SetLayerFlags(kEffectLayer, AEGP_LayerFlag_VIDEO_ACTIVE);
        EXPECT_EQ(Update(), PF_Err_NONE);
        EXPECT_EQ(Message(), "");
    }
}

TEST_F(UpdateParamsUITest, SilencedPreferenceSkipsTheLayerAndLeavesTheMarkerOff) {
    ASSERT_EQ(host.Prefs().SetLong("Velmora", "Silence Warnings", 1), A_Err_NONE);
    // Any of these calls would fail the update; none may be made.
    FailAll({"AcquireSuite AEGP Layer Suite 13", "AEGP_GetEffectLayer", "AEGP_GetLayerFlags",
             "AEGP_StartUndoGroup", "AEGP_SetStreamValue"});
    EXPECT_EQ(Update(), PF_Err_NONE);
    EXPECT_FALSE(host.FaultFired());
    EXPECT_EQ(Message(), "");
    EXPECT_FALSE(Marker());
    EXPECT_TRUE(Hidden(PARAM_SILENCE_WARNINGS));
    ExpectDebugAndVersionRowHidden();
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(UpdateParamsUITest, MarkerOnAsksNeitherPreferencesNorLayer) {
    // Turns the marker on by hand, without a first run, so the update has no reason to read the
    // preference or the layer.
    host.Effect().SetCheckbox(PARAM_INIT, true);
    FailAll({"AcquireSuite AEGP Persistent Data Suite 3", "AEGP_GetApplicationBlob",
             "AEGP_DoesKeyExist", "AEGP_GetLong", "AcquireSuite AEGP Layer Suite 13",
             "AEGP_GetEffectLayer", "AEGP_GetLayerFlags", "AEGP_StartUndoGroup"});
    EXPECT_EQ(Update(), PF_Err_NONE);
    EXPECT_FALSE(host.FaultFired());
    EXPECT_EQ(Message(), "");
    ExpectDebugAndVersionRowHidden();
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(UpdateParamsUITest, AutoDetectGammaGreysGammaCorrectionAndShowsGammaInfo) {
    // Goes back to true at the end, so that both directions of the change are seen on the same
    // instance.
    for (const bool automatic : {true, false, true}) {
        SCOPED_TRACE(automatic);
        host.Effect().SetCheckbox(PARAM_AUTO_DETECT_GAMMA, automatic);
        EXPECT_EQ(Update(), PF_Err_NONE);
        EXPECT_EQ(Greyed(PARAM_GAMMA_CORRECTION), automatic);
        EXPECT_EQ(Twirled(PARAM_GAMMA_CORRECTION), automatic);
        EXPECT_EQ(Hidden(PARAM_GAMMA_INFO), !automatic);
    }
}

TEST_F(UpdateParamsUITest, BlendControlsAreGreyedUnlessFinalComposite) {
    // The last entry returns from the final composite to a matte view, which shows that the
    // controls are greyed again and not only at the start.
    const struct {
        A_long view;
        bool greyed;
    } cases[] = {{VIEW_BACKGROUND, true},    {VIEW_WRAP_MATTE, true},       {VIEW_WRAP_SOLO, true},
                 {VIEW_WRAP_ON_BLACK, true}, {VIEW_FINAL_COMPOSITE, false}, {VIEW_WRAP_MATTE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        host.Effect().SetPopup(PARAM_VIEW, c.view);
        EXPECT_EQ(Update(), PF_Err_NONE);
        EXPECT_EQ(Greyed(PARAM_BLEND_WITH_ORIGINAL), c.greyed);
        EXPECT_EQ(Greyed(PARAM_BLEND_MODE), c.greyed);
        EXPECT_TRUE(Twirled(PARAM_BLEND_WITH_ORIGINAL));  // a slider's twirly either way
        EXPECT_FALSE(Twirled(PARAM_BLEND_MODE));
    }
}

TEST_F(UpdateParamsUITest, WithoutAPreferencesBlobOnlyTheMessageIsReturned) {
    const struct {
        bool refused;  // the blob call fails rather than handing out no blob
        PF_Err expected;
    } cases[] = {{false, PF_Err_NONE}, {true, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        Register();
        host.ClearFaults();
        // Two ways to have no blob: the call succeeds and hands out none, or it fails with 42. The
        // message is the same and only the returned error differs.
        host.Prefs().SetBlobMissing(!c.refused);
        if (c.refused) host.FailFunction("AEGP_GetApplicationBlob", 42);
        EXPECT_EQ(Update(), c.expected);
        EXPECT_EQ(Message(), "Velmora Error: can't get blob.");
        // Every control must still be as registered, which also means that the debug rows are not
        // hidden yet: the update stops before it touches the panel.
        for (PF_ParamIndex i = 1; i < PARAM_COUNT; ++i) {
            EXPECT_EQ(Hidden(i), i == PARAM_SILENCE_WARNINGS) << i;
            EXPECT_FALSE(Greyed(i)) << i;
        }
        EXPECT_FALSE(Marker());
        EXPECT_EQ(host.Leaks(), "");
    }
}

// Every host call of a first-run update, failed in turn on a fresh host: the
// update returns that error (516 for a suite the host refuses), still gives
// back everything it obtained, and skips what follows.
TEST(UpdateParamsUIFaults, AnyFailingCallIsReturnedAndNothingIsLeftHeld) {
    long total = 0;
    // The first pass injects nothing and only counts the calls. It steps n back, so the next pass
    // starts again at 1; from then on call n fails, up to the total.
    for (long n = 1; total == 0 || n <= total; ++n) {
        // A fixture used as a plain object, so that each pass can have a new one. The using lines
        // make its protected members reachable from here, and the body is overridden because the
        // test base class is abstract without it.
        struct Rig : ControlsTest {
            using ControlsTest::host;
            using ControlsTest::Logged;
            using ControlsTest::Register;
            using ControlsTest::Send;
            void TestBody() override {}
        };
        auto rig = std::make_unique<Rig>();
        rig->Register();
        rig->host.ClearLog();
        // The difference leaves out the calls that registration made.
        const long before = rig->host.FailableCalls();
        if (total == 0) {
            ASSERT_EQ(rig->Send(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE);
            total = rig->host.FailableCalls() - before;
            ASSERT_GT(total, 40);
            --n;
            continue;
        }
        rig->host.FailNthCall(n, 77);
        const PF_Err err = rig->Send(PF_Cmd_UPDATE_PARAMS_UI);
        std::string failed;
        for (const std::string& line : rig->host.LogLines()) {
            // 12 is the length of the prefix, so the search finds the space after the call number
            // and what follows is the name.
            if (line.rfind("fault: call ", 0) == 0) failed = line.substr(line.find(' ', 12) + 1);
        }
        SCOPED_TRACE(std::to_string(n) + ": " + failed);
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(err, failed.rfind("AcquireSuite", 0) == 0 ? PF_Err_BAD_CALLBACK_PARAM : 77);
        // A refused end of the undo group leaves it open; nothing else may stay held.
        EXPECT_EQ(rig->host.Leaks(), failed == "AEGP_EndUndoGroup" ? "UndoGroup=1" : "");
        // Nothing after the failure changes the panel: the blend controls come last.
        if (failed != "AEGP_DisposeEffect" && failed != "AcquireSuite AEGP Effect Suite 2") {
            EXPECT_FALSE(rig->Logged("PF_UpdateParamUI " + std::to_string(PARAM_BLEND_MODE)))
                << "ran on after the error";
        }
    }
}

TEST_F(UpdateParamsUITest, TheFirstErrorWinsAndTheWarningStays) {
    const struct {
        const char* first;
        const char* release;  // fails too, later
        // Picks which call of the release function fails. The marker's stream is the second one
        // disposed, so a 1 there would fail the release of a different stream.
        long release_kth;
    } cases[] = {
        {"AEGP_SetStreamValue", "AEGP_DisposeStream", 2},  // the marker's stream
        {"AEGP_StartUndoGroup", "AEGP_DisposeEffect", 1},
        {"PF_UpdateParamUI", "AEGP_DisposeEffect", 1},
        {"AEGP_SetDynamicStreamFlag", "AEGP_DisposeStream", 1},  // the same stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Register();
        host.ClearFaults();
        // Two faults in one update: 11 comes first and 12 during the clean-up that follows. The
        // clean-up must still run, and its error must not replace the first.
        host.FailFunction(c.first, 11);
        host.FailFunction(c.release, 12, c.release_kth);
        EXPECT_EQ(Update(), 11);
        // The warning was set before any of these failures, and the error must not wipe it out.
        EXPECT_EQ(Message(), RasterizationWarning());
        EXPECT_EQ(host.Leaks(), "");
    }
}

}  // namespace
