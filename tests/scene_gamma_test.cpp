// The working-space gamma query, against colour-management suites whose
// answers and failures each test chooses.
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "wrap/wrap.h"

namespace {

using velmora_test::HostTest;

// The composition's working space as the fake suites report it.
A_FpShort g_gamma = 0;
// The fakes only compare these handles and never read through them. Three distinct values let each
// fake check that it was given what the step before it handed out.
_AEGP_ColorProfile* const kProfile = reinterpret_cast<_AEGP_ColorProfile*>(0x5150);
AEGP_LayerH const kLayer = reinterpret_cast<AEGP_LayerH>(0x1a7e);
AEGP_CompH const kComp = reinterpret_cast<AEGP_CompH>(0xc0de);

// Logs the name before asking the host whether this call is to fail, so a failing step still
// appears in the log. Returns the injected error, or none.
PF_Err Call(const char* fn) {
    standin::Host* host = standin::Host::Current();
    host->Log(fn);
    return host->Enter(fn);
}

A_Err GetEffectLayer(PF_ProgPtr, AEGP_LayerH* layer) {
    if (A_Err err = Call("AEGP_GetEffectLayer")) return err;
    *layer = kLayer;
    return A_Err_NONE;
}
A_Err GetLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    if (A_Err err = Call("AEGP_GetLayerParentComp")) return err;
    // A handle from anywhere but the previous step is an error, which makes a mixed-up chain of
    // calls fail instead of passing by luck.
    if (layer != kLayer) return A_Err_PARAMETER;
    *comp = kComp;
    return A_Err_NONE;
}
A_Err GetNewWorkingSpaceColorProfile(AEGP_PluginID, AEGP_CompH comp, AEGP_ColorProfileP* profile) {
    if (A_Err err = Call("AEGP_GetNewWorkingSpaceColorProfile")) return err;
    if (comp != kComp) return A_Err_PARAMETER;
    *profile = kProfile;
    // Counted only once the profile is really handed out; a call that failed above owes no
    // dispose.
    standin::Host::Current()->Acquired(standin::Resource::ColorProfile);
    return A_Err_NONE;
}
// The logged name is longer than this function's and is the one tests pass to FailFunction.
A_Err GetApproximateGamma(AEGP_ConstColorProfileP profile, A_FpShort* gamma) {
    if (A_Err err = Call("AEGP_GetColorProfileApproximateGamma")) return err;
    if (profile != kProfile) return A_Err_PARAMETER;
    *gamma = g_gamma;
    return A_Err_NONE;
}
A_Err DisposeColorProfile(AEGP_ColorProfileP profile) {
    // A failed dispose still frees the profile; only the report differs.
    const A_Err err = Call("AEGP_DisposeColorProfile");
    // Pairs with Acquired above; Leaks and Outstanding report the difference between the two.
    if (profile == kProfile) standin::Host::Current()->Released(standin::Resource::ColorProfile);
    return err;
}

// The tables are filled by position, with null for entries these tests supply no fake for.
const AEGP_PFInterfaceSuite1 kPFInterface = {GetEffectLayer, nullptr};
const AEGP_LayerSuite13 kLayerSuite = {nullptr, GetLayerParentComp, nullptr};
const PF_ColorSettingsSuite3 kColorSettings = {GetNewWorkingSpaceColorProfile, GetApproximateGamma,
                                               DisposeColorProfile};

// In the order the query must call them. The positions matter below: 3 is the gamma read and 4 the
// dispose.
const std::vector<std::string> kAllSteps = {
    "AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", "AEGP_GetNewWorkingSpaceColorProfile",
    "AEGP_GetColorProfileApproximateGamma", "AEGP_DisposeColorProfile"};

class SceneGammaTest : public HostTest {
protected:
    SceneGammaTest() : scope_(host.InstanceContext()) {
        host.RegisterSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterface);
        host.RegisterSuite(kAEGPLayerSuite, kAEGPLayerSuiteVersion13, &kLayerSuite);
        host.RegisterSuite(kPFColorSettingsSuite, kPFColorSettingsSuiteVersion3, &kColorSettings);
        in_data_ = host.MakeInData(host.InstanceContext());
    }

    // The suite handler lives for this one call, so the suites it acquired are released before a
    // test asks for leaks. An exception from a missing suite passes through to the test.
    PF_Err Query(float* gamma) {
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        return QuerySceneGamma(in_data_.effect_ref, suites, gamma);
    }

    // Keeps only lines that start with AEGP_, which leaves out whatever else the host logs.
    std::vector<std::string> StepsCalled() const {
        std::vector<std::string> steps;
        for (const std::string& line : host.LogLines()) {
            if (line.rfind("AEGP_", 0) == 0) steps.push_back(line);
        }
        return steps;
    }

    standin::Host::Scope scope_;
    PF_InData in_data_{};
};

TEST_F(SceneGammaTest, ReadsTheWorkingSpaceGammaAndDisposesTheProfile) {
    for (float reported : {2.2f, 2.4f, 1.6f, 1.0f}) {
        SCOPED_TRACE(reported);
        host.ClearLog();
        g_gamma = reported;
        float gamma = 0;
        EXPECT_EQ(Query(&gamma), PF_Err_NONE);
        // Exact equality is meant: the value must pass through without rounding or clamping.
        EXPECT_EQ(gamma, reported);
        EXPECT_EQ(StepsCalled(), kAllSteps);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SceneGammaTest, StopsAtTheFirstFailingStep) {
    g_gamma = 2.2f;
    for (size_t failing = 0; failing < kAllSteps.size(); ++failing) {
        SCOPED_TRACE(kAllSteps[failing]);
        host.ClearLog();
        // Clears the previous round's fault; otherwise the earlier step would fail again and hide
        // the one under test.
        host.ClearFaults();
        host.FailFunction(kAllSteps[failing], 77);
        float gamma = 0;
        EXPECT_EQ(Query(&gamma), 77);
        // Only a failing dispose comes after the value was read.
        EXPECT_EQ(gamma, failing == 4 ? 2.2f : 0.0f);
        // The failing step is itself called, so failing = 1 expects the first two names.
        std::vector<std::string> expected(kAllSteps.begin(), kAllSteps.begin() + failing + 1);
        // A profile that was handed out is given back even when its gamma cannot be read.
        if (failing == 3) expected.push_back("AEGP_DisposeColorProfile");
        EXPECT_EQ(StepsCalled(), expected);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(SceneGammaTest, KeepingTheProfileLeavesItToTheCaller) {
    g_gamma = 2.2f;
    float gamma = 0;
    AEGP_ColorProfileP profile = nullptr;
    {
        // The block ends before the leak check, so the handler has given its suites back by then.
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        EXPECT_EQ(QuerySceneGammaKeepProfile(in_data_.effect_ref, suites, &gamma, &profile),
                  PF_Err_NONE);
        EXPECT_EQ(gamma, 2.2f);
        EXPECT_EQ(profile, kProfile);
        // One profile acquired and not yet released: the keeping variant must not dispose of it.
        EXPECT_EQ(host.Outstanding(standin::Resource::ColorProfile), 1);

        // Fails the read after the profile was obtained, the case where a caller could forget that
        // it still owns one.
        host.FailFunction("AEGP_GetColorProfileApproximateGamma", 5);
        AEGP_ColorProfileP second = nullptr;
        float unread = 0;
        EXPECT_EQ(QuerySceneGammaKeepProfile(in_data_.effect_ref, suites, &unread, &second), 5);
        EXPECT_EQ(unread, 0.0f);
        EXPECT_EQ(second, kProfile);  // still handed out, still the caller's to dispose
        suites.ColorSettingsSuite3()->AEGP_DisposeColorProfile(profile);
        suites.ColorSettingsSuite3()->AEGP_DisposeColorProfile(second);
    }
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(SceneGammaTest, AMissingSuiteIsRaised) {
    host.MakeSuiteUnavailable(kPFColorSettingsSuite);
    float gamma = 0;
    try {
        Query(&gamma);
        ADD_FAILURE() << "no exception";
    } catch (A_long err) {
        // The suite handler throws the error as a plain A_long, so the type caught has to match
        // exactly.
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
    // As a double, 1.6f is about 1.60000002 and lies above 1.6, while 1.5999999f is about
    // 1.5999999 and lies below. Comparing after widening therefore puts 1.6f on the linear side.
    for (const Case& c : {Case{1.6f, true}, Case{2.2f, true}, Case{1.5999999f, false},
                          Case{1.0f, false}, Case{0.0f, false}}) {
        EXPECT_EQ(SceneGammaMeansLinear(c.gamma), c.linear) << c.gamma;
    }
}

}  // namespace
