// The working-space gamma query, against the stand-in host's composition.
#include <string>
#include <vector>

#include "standin/composition.h"
#include "standin/image.h"
#include "support/host_fixture.h"
#include "wrap/scene_gamma.h"

namespace {

using velmora_test::HostTest;

// Listed in the order the query makes the calls. The failure test takes an index here as "this
// step fails" and relies on the disposal being entry 4, so a new step also means changing the
// literals there.
const std::vector<std::string> kSteps = {
    "AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", "AEGP_GetNewWorkingSpaceColorProfile",
    "AEGP_GetColorProfileApproximateGamma", "AEGP_DisposeColorProfile"};

class SceneGammaTest : public HostTest {
protected:
    SceneGammaTest() : scope_(host.InstanceContext()) {
        host.Comp().AddLayer(1, "foreground", standin::Image(4, 4));
        host.Comp().SetEffectLayer(1);
        in_data_ = host.MakeInData(host.InstanceContext());
    }

    PF_Err Query(float* gamma) {
        // The suite handler lives only for this call and gives back the suites it acquired when it
        // goes out of scope, also when the query throws. The leak checks after a query depend on
        // that.
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        return QuerySceneGamma(in_data_.effect_ref, suites, gamma);
    }

    // Whether the host saw a call of `step` (it logs each call it answers or fails).
    bool Called(const std::string& step) const {
        for (const std::string& line : host.LogLines()) {
            // rfind with position 0 is a prefix test, so arguments logged after the function name
            // do not matter.
            if (line.rfind(step, 0) == 0 || line.rfind("fault: " + step, 0) == 0) return true;
        }
        return false;
    }

    standin::Host::Scope scope_;
    PF_InData in_data_{};
};

TEST_F(SceneGammaTest, ReadsTheWorkingSpaceGammaAndDisposesTheProfile) {
    for (float reported : {2.2f, 2.4f, 1.6f, 1.0f}) {
        SCOPED_TRACE(reported);
        host.Comp().SetWorkingGamma(reported);
        float gamma = 0;
        EXPECT_EQ(Query(&gamma), PF_Err_NONE);
        EXPECT_EQ(gamma, reported);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SceneGammaTest, StopsAtTheFirstFailingStepAndGivesTheProfileBack) {
    host.Comp().SetWorkingGamma(2.2f);
    for (size_t failing = 0; failing < kSteps.size(); ++failing) {
        SCOPED_TRACE(kSteps[failing]);
        // Log and faults carry over between passes. Without the reset, calls logged by an earlier
        // pass would count as made in this one.
        host.ClearLog();
        host.ClearFaults();
        host.FailFunction(kSteps[failing], 77);
        float gamma = 0;
        EXPECT_EQ(Query(&gamma), 77);
        // Only a failing dispose comes after the value was read.
        EXPECT_EQ(gamma, failing == 4 ? 2.2f : 0.0f);
        // The bound 4 leaves out the disposal, which has to run after a failed gamma read. With
        // step 1 failing, steps 2 and 3 must be absent from the log; with step 3 failing, nothing
        // is left to check here and the leak check covers the profile.
        for (size_t later = failing + 1; later < 4; ++later) EXPECT_FALSE(Called(kSteps[later]));
        // Also a profile whose gamma could not be read is disposed.
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SceneGammaTest, AnEffectInNoCompositionReportsTheHostsError) {
    host.Comp().SetEffectLayer(0);
    float gamma = 0;
    EXPECT_NE(Query(&gamma), PF_Err_NONE);
    EXPECT_EQ(gamma, 0.0f);
    EXPECT_FALSE(Called("AEGP_GetLayerParentComp"));
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(SceneGammaTest, KeepingTheProfileLeavesItToTheCaller) {
    host.Comp().SetWorkingGamma(2.2f);
    float gamma = 0;
    AEGP_ColorProfileP profile = nullptr;
    AEGP_ColorProfileP unreadProfile = nullptr;
    float unread = 0;
    {
        // The inner block ends the handler's life before the final leak check, so its suites are
        // back by then.
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        EXPECT_EQ(QuerySceneGammaKeepProfile(in_data_.effect_ref, suites, &gamma, &profile),
                  PF_Err_NONE);
        EXPECT_EQ(gamma, 2.2f);
        EXPECT_NE(profile, nullptr);
        EXPECT_EQ(host.Outstanding(standin::Resource::ColorProfile), 1);

        // The first profile is still held here, which is why the count below goes from 1 to 2 and
        // both need disposing.
        host.FailFunction("AEGP_GetColorProfileApproximateGamma", 5);
        EXPECT_EQ(QuerySceneGammaKeepProfile(in_data_.effect_ref, suites, &unread, &unreadProfile),
                  5);
        EXPECT_EQ(unread, 0.0f);
        EXPECT_NE(unreadProfile, nullptr);  // still handed out, still the caller's to dispose
        EXPECT_EQ(host.Outstanding(standin::Resource::ColorProfile), 2);
        EXPECT_EQ(suites.ColorSettingsSuite2()->AEGP_DisposeColorProfile(profile), A_Err_NONE);
        EXPECT_EQ(suites.ColorSettingsSuite2()->AEGP_DisposeColorProfile(unreadProfile), A_Err_NONE);
    }
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(SceneGammaTest, AMissingSuiteIsRaised) {
    host.MakeSuiteUnavailable(kAEGPColorSettingsSuite);
    float gamma = 0;
    // The suite handler reports a suite it cannot get by throwing an A_long, not through the
    // return value, so a plain return from the query is the failure here.
    try {
        Query(&gamma);
        ADD_FAILURE() << "no exception";
    } catch (A_long err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(gamma, 0.0f);
    EXPECT_EQ(host.Leaks(), "");
}

TEST(SceneGammaRule, LinearAboveOnePointSixOnTheWidenedValue) {
    struct Case {
        float gamma;
        bool linear;
    };
    // As a double, 1.6f is about 1.600000024 and so lies above 1.6, while 1.5999999f is about
    // 1.5999999 and lies below. A comparison made in float against 1.6f would turn the first case
    // false.
    for (const Case& c : {Case{1.6f, true}, Case{2.2f, true}, Case{1.5999999f, false},
                          Case{1.0f, false}, Case{0.0f, false}}) {
        EXPECT_EQ(SceneGammaMeansLinear(c.gamma), c.linear) << c.gamma;
    }
}

}  // namespace
