/*
 * Carries out a click on one of three controls, chosen by parameter index: opening the home page,
 * silencing the rasterization warning for every instance, or showing the scene gamma in an alert.
 * The two that talk to the host build their suite handler only in their own branch. Each helper
 * holds one host object that it releases itself, keeping the first error, with a scope guard for
 * the case of an exception.
 */
#include "shell/user_changed_param.h"

#include <cstdio>

#include "ids/effect_ids.h"
#include "wrap/scene_gamma.h"
#include "shell/open_home_page.h"
#include "shell/param_ui.h"

namespace {

const char kBlobError[] = "error: couldn't acquire application blob";
const char kSetLongError[] = "error setting warning in app preferences";

// Hides the button on this instance first, then stores the preference that UpdateParamsUI reads
// before it warns. If the hiding fails, the preference is left untouched.
PF_Err SilenceWarnings(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites) {
    AEGP_EffectRefH effectH = nullptr;
    auto release = [&]() {
        if (effectH) suites.EffectSuite2()->AEGP_DisposeEffect(effectH);
    };
    ReleaseAtExit<decltype(release)> releaseOnUnwind(release);

    PF_Err err =
        suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(0, in_data->effect_ref, &effectH);
    if (!err) err = HideStream(suites, PARAM_SILENCE_WARNINGS, &effectH, true);
    if (effectH) {
        const PF_Err disposeErr = suites.EffectSuite2()->AEGP_DisposeEffect(effectH);
        // Tells the guard that nothing is left to release.
        effectH = nullptr;
        if (!err) err = disposeErr;
    }
    if (err) {
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", kBlobError);
        return err;
    }

    AEGP_PersistentBlobH blobH = nullptr;
    err = suites.PersistentDataSuite3()->AEGP_GetApplicationBlob(&blobH);
    if (err || !blobH) {
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", kBlobError);
        return err;
    }
    // Any value other than 0 counts as silenced when UpdateParamsUI reads it back.
    err = suites.PersistentDataSuite3()->AEGP_SetLong(blobH, VELMORA_PREF_SECTION,
                                                      VELMORA_PREF_SILENCE_WARNINGS, 1);
    if (err) in_data->utils->ansi.sprintf(out_data->return_msg, "%s", kSetLongError);
    return err;
}

PF_Err ReportSceneGamma(PF_InData* in_data, AEGP_SuiteHandler& suites) {
    float sceneGamma = 0;
    AEGP_ColorProfileP profile = nullptr;
    auto release = [&]() {
        if (profile) suites.ColorSettingsSuite2()->AEGP_DisposeColorProfile(profile);
    };
    ReleaseAtExit<decltype(release)> releaseOnUnwind(release);

    PF_Err err = QuerySceneGammaKeepProfile(in_data->effect_ref, suites, &sceneGamma, &profile);

    // Room for "%f" of the largest float (46 characters) and the fixed text.
    char script[160];
    // The doubled backslash passes \n on to the script, whose string literal could not hold a real
    // line break. A gamma of 1 reads "Scene Gamma: 1.000000". The second line uses the same test
    // as the renderer's auto-detection, so both agree on the same gamma.
    std::snprintf(script, sizeof script, "alert(\"Scene Gamma: %f\\nGamma correction %s\");",
                  static_cast<double>(sceneGamma),
                  SceneGammaMeansLinear(sceneGamma) ? "will be applied" : "won't be applied");
    // The text is built even after a failed query, but shown only when the query succeeded.
    if (!err) err = suites.UtilitySuite5()->AEGP_ExecuteScript(0, script, true, nullptr, nullptr);

    // Given back whatever failed after it was handed out; the profile is not
    // used again and nothing else would release it.
    if (profile) {
        const PF_Err disposeErr = suites.ColorSettingsSuite2()->AEGP_DisposeColorProfile(profile);
        profile = nullptr;
        if (!err) err = disposeErr;
    }
    return err;
}

}  // namespace

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                        PF_LayerDef* /*output*/, const PF_UserChangedParamExtra* extra) {
    if (!extra) return PF_Err_BAD_CALLBACK_PARAM;
    switch (extra->param_index) {
    // Needs no suites, and reports success because OpenHomePage returns no result.
    case PARAM_WEBSITE: OpenHomePage(VELMORA_HOME_URL); return PF_Err_NONE;
    case PARAM_SILENCE_WARNINGS: {
        AEGP_SuiteHandler suites(in_data->pica_basicP);
        return SilenceWarnings(in_data, out_data, suites);
    }
    case PARAM_GAMMA_INFO: {
        AEGP_SuiteHandler suites(in_data->pica_basicP);
        return ReportSceneGamma(in_data, suites);
    }
    default: return PF_Err_NONE;
    }
}
