#include "wrap/scene_gamma.h"

PF_Err QuerySceneGammaKeepProfile(PF_ProgPtr effect_ref, AEGP_SuiteHandler& suites, float* gamma,
                                  AEGP_ColorProfileP* profile) {
    *profile = nullptr;
    AEGP_LayerH layer = nullptr;
    AEGP_CompH comp = nullptr;

    PF_Err err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(effect_ref, &layer);
    if (!err) err = suites.LayerSuite7()->AEGP_GetLayerParentComp(layer, &comp);
    if (!err) {
        AEGP_ColorProfileP obtained = nullptr;
        err = suites.ColorSettingsSuite2()->AEGP_GetNewWorkingSpaceColorProfile(0, comp, &obtained);
        // A refused request hands nothing out, whatever the host left behind.
        if (!err) *profile = obtained;
    }
    if (!err) {
        // Read into a local so that a failed read leaves the caller's value alone.
        A_FpShort approximate = 0;
        err = suites.ColorSettingsSuite2()->AEGP_GetColorProfileApproximateGamma(*profile,
                                                                                 &approximate);
        if (!err) *gamma = approximate;
    }
    return err;
}

PF_Err QuerySceneGamma(PF_ProgPtr effect_ref, AEGP_SuiteHandler& suites, float* gamma) {
    AEGP_ColorProfileP profile = nullptr;
    PF_Err err = QuerySceneGammaKeepProfile(effect_ref, suites, gamma, &profile);
    // Disposed even when the gamma could not be read: nothing else would give it back.
    if (profile) {
        const PF_Err disposeErr = suites.ColorSettingsSuite2()->AEGP_DisposeColorProfile(profile);
        if (!err) err = disposeErr;
    }
    return err;
}

bool SceneGammaMeansLinear(float gamma) {
    // Compared on the widened value: a reported 1.6f lies just above 1.6.
    return static_cast<double>(gamma) > 1.6;
}
