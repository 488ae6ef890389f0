/*
 * Edits the host's record of a control, or its stream's flag, to change how it is shown. Both
 * functions return the host's error code, while a missing suite surfaces as an integer exception.
 */
#include "shell/param_ui.h"

PF_Err DisableParam(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_ParamDef* params[],
                    PF_ParamType type, PF_ParamIndex index, PF_Boolean disable) {
    // Works on a copy, so the caller's params array keeps its flags.
    PF_ParamDef def = *params[index];
    def.param_type = type;
    if (type == PF_Param_FLOAT_SLIDER) def.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
    if (disable) {
        def.ui_flags |= PF_PUI_DISABLED;
    } else {
        def.ui_flags &= ~PF_PUI_DISABLED;
    }
    return suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, index, &def);
}

PF_Err HideStream(AEGP_SuiteHandler& suites, PF_ParamIndex index, AEGP_EffectRefH* effectPH,
                  PF_Boolean hide) {
    AEGP_StreamRefH streamH = nullptr;
    auto release = [&]() {
        if (streamH) suites.StreamSuite2()->AEGP_DisposeStream(streamH);
    };
    // The lambda captures streamH by reference, so it sees the handle obtained later.
    ReleaseAtExit<decltype(release)> releaseOnUnwind(release);

    PF_Err err = suites.StreamSuite2()->AEGP_GetNewEffectStreamByIndex(0, *effectPH, index, &streamH);
    if (!err) {
        err = suites.DynamicStreamSuite2()->AEGP_SetDynamicStreamFlag(
            streamH, AEGP_DynStreamFlag_HIDDEN, false, hide ? true : false);
    }
    if (streamH) {
        const PF_Err disposeErr = suites.StreamSuite2()->AEGP_DisposeStream(streamH);
        // Cleared so that the exit guard does not dispose of the stream twice.
        streamH = nullptr;
        if (!err) err = disposeErr;
    }
    return err;
}
