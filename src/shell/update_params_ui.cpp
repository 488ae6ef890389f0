/*
 * Brings the hidden and greyed-out state of the controls in line with their current values, after
 * a check of the layer's collapse flag that runs while the instance's PARAM_INIT marker is 0. One
 * effect reference, taken at the start, serves the stream calls and is given back at the end. A
 * shared `err` carries the first failure: later guarded steps are skipped, while releases still
 * run and report their own error only if none came before.
 */
#include "shell/update_params_ui.h"

#include "ids/effect_ids.h"
#include "shell/param_ui.h"

namespace {

const char kRasterizationWarning[] =
    "Warning: continuous rasterization is not set on the current layer. To unify transforms "
    "between the current layer and the background layer, ensure collapse transforms is checked "
    "on each.\n\nThis warning can be disabled by clicking 'Silence Warnings'.";
// The length is pinned exactly, without the terminating null, so an edit of the text stops the
// build until the new length is checked against return_msg and entered here.
static_assert(sizeof kRasterizationWarning - 1 == 247, "the warning must fit return_msg");

const char kBlobError[] = "Velmora Error: can't get blob.";

}  // namespace

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* /*output*/) {
    // The controls' current values decide every step.
    if (!params) return PF_Err_BAD_CALLBACK_PARAM;
    AEGP_SuiteHandler suites(in_data->pica_basicP);

    AEGP_EffectRefH effectH = nullptr;
    PF_Err err =
        suites.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(0, in_data->effect_ref, &effectH);
    if (err) return err;

    AEGP_StreamRefH initStreamH = nullptr;
    bool undoGroupOpen = false;
    // Only an exception gets here with something still held; the normal path
    // gives everything back itself, in its own order.
    auto release = [&]() {
        // Reverse order of acquisition. The captures are references, so the handles are tested as
        // they stand at scope exit, not as they were here.
        if (initStreamH) suites.StreamSuite4()->AEGP_DisposeStream(initStreamH);
        if (undoGroupOpen) suites.UtilitySuite5()->AEGP_EndUndoGroup();
        if (effectH) suites.EffectSuite2()->AEGP_DisposeEffect(effectH);
    };
    // Must be declared after the variables it refers to, so that it is destroyed before them. On a
    // normal return they are already null or false and it does nothing.
    ReleaseAtExit<decltype(release)> releaseOnUnwind(release);

    auto disposeEffect = [&]() {
        const PF_Err disposeErr = suites.EffectSuite2()->AEGP_DisposeEffect(effectH);
        // Nulled so that the guard does not dispose the same reference a second time.
        effectH = nullptr;
        if (!err) err = disposeErr;
    };

    // The marker is set to 1 below, which ends this check for the instance. When the preference
    // silences warnings the marker stays 0, and the preference is read again on the next update.
    if (params[PARAM_INIT]->u.bd.value == 0) {
        AEGP_PersistentBlobH blobH = nullptr;
        err = suites.PersistentDataSuite3()->AEGP_GetApplicationBlob(&blobH);
        if (!blobH) {
            in_data->utils->ansi.sprintf(out_data->return_msg, "%s", kBlobError);
            disposeEffect();
            return err;
        }

        A_Boolean exists = false;
        // Starts at 0 so that an absent key means the warning is active.
        A_long silenced = 0;
        if (!err) {
            err = suites.PersistentDataSuite3()->AEGP_DoesKeyExist(
                blobH, VELMORA_PREF_SECTION, VELMORA_PREF_SILENCE_WARNINGS, &exists);
        }
        if (exists && !err) {
            err = suites.PersistentDataSuite3()->AEGP_GetLong(
                blobH, VELMORA_PREF_SECTION, VELMORA_PREF_SILENCE_WARNINGS, 0, &silenced);
        }

        if (silenced == 0) {
            AEGP_LayerH layerH = nullptr;
            AEGP_LayerFlags layerFlags = 0;
            if (!err)
                err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layerH);
            if (!err) err = suites.LayerSuite7()->AEGP_GetLayerFlags(layerH, &layerFlags);
            // With the flag clear, the user gets the message together with the button that
            // silences it, which is otherwise left as it was.
            if (!(layerFlags & AEGP_LayerFlag_COLLAPSE)) {
                in_data->utils->ansi.sprintf(out_data->return_msg, "%s", kRasterizationWarning);
                if (!err) err = HideStream(suites, PARAM_SILENCE_WARNINGS, &effectH, false);
            }

            if (!err) {
                err = suites.UtilitySuite5()->AEGP_StartUndoGroup(nullptr);
                // Set only if the group really opened, so that neither the close below nor the
                // guard ends a group that was never started.
                undoGroupOpen = !err;
            }
            if (!err) {
                err = suites.StreamSuite4()->AEGP_GetNewEffectStreamByIndex(0, effectH, PARAM_INIT,
                                                                            &initStreamH);
            }
            if (!err) {
                AEGP_StreamValue2 marker{};
                marker.streamH = nullptr;
                // A checkbox stream takes its value as a double; the next update sees it as
                // u.bd.value 1 and skips this block.
                marker.val.one_d = 1.0;
                err = suites.StreamSuite4()->AEGP_SetStreamValue(0, initStreamH, &marker);
            }
            if (initStreamH) {
                const PF_Err disposeErr = suites.StreamSuite4()->AEGP_DisposeStream(initStreamH);
                initStreamH = nullptr;
                if (!err) err = disposeErr;
            }
            // An opened undo group is closed whatever failed inside it: left
            // open, it would swallow the user's next actions into this step.
            if (undoGroupOpen) {
                const PF_Err endErr = suites.UtilitySuite5()->AEGP_EndUndoGroup();
                undoGroupOpen = false;
                if (!err) err = endErr;
            }
        }
    }

    // Hidden whatever the settings are; both ends of the range are included, so a control placed
    // between them is hidden too.
    for (PF_ParamIndex index = PARAM_DEBUG_START; !err && index <= PARAM_DEBUG_END; ++index) {
        err = HideStream(suites, index, &effectH, true);
    }
    if (!err) err = HideStream(suites, PARAM_VERSION_START, &effectH, true);

    if (!err) {
        // Works on a copy, so the host's own params array keeps its flags and name.
        PF_ParamDef gammaDef = *params[PARAM_GAMMA_CORRECTION];
        gammaDef.param_type = PF_Param_CHECKBOX;
        in_data->utils->ansi.strcpy(gammaDef.name, "Gamma Correction");
        bool hideGammaInfo = true;
        // With auto-detection on, rendering takes the gamma decision from the scene and ignores
        // this checkbox, so it is greyed out and the gamma info control is shown. With it off, the
        // checkbox decides and the info control is hidden.
        if (params[PARAM_AUTO_DETECT_GAMMA]->u.bd.value == 1) {
            gammaDef.ui_flags |= PF_PUI_DISABLED;
            gammaDef.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
            hideGammaInfo = false;
        } else {
            // The copied flags may still carry the disabled state, so both bits are cleared
            // explicitly.
            gammaDef.ui_flags &= ~PF_PUI_DISABLED;
            gammaDef.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
        }
        err = suites.ParamUtilsSuite3()->PF_UpdateParamUI(in_data->effect_ref, PARAM_GAMMA_CORRECTION,
                                                          &gammaDef);
        if (!err) err = HideStream(suites, PARAM_GAMMA_INFO, &effectH, hideGammaInfo);
    }

    // Relies on the numeric order of the views: each one numbered below VIEW_FINAL_COMPOSITE greys
    // out both blend controls.
    const PF_Boolean disableBlend = params[PARAM_VIEW]->u.pd.value < VIEW_FINAL_COMPOSITE;
    if (!err) {
        err = DisableParam(in_data, suites, params, PF_Param_FLOAT_SLIDER, PARAM_BLEND_WITH_ORIGINAL,
                           disableBlend);
    }
    if (!err)
        err = DisableParam(in_data, suites, params, PF_Param_POPUP, PARAM_BLEND_MODE, disableBlend);

    disposeEffect();
    return err;
}
