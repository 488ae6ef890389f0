/*
 * Tells the host which pixels a smart render needs and how large its result can be, and leaves a
 * record for the render to read. The input is checked out first, then the background layer is
 * probed for its extent. If it has one, its layer handle is looked up through the host's suites to
 * read the collapse flag, which decides the area of the second, real checkout. A host error skips
 * the steps that depend on it, but handles already obtained are still released and the record
 * stays with the host.
 */
#include "render/smart_pre_render.h"

#include <new>

#include "host/first_error.h"
#include "host/suite_handler.h"
#include "ids/effect_ids.h"

namespace {

// Checkout IDs; the host matches the render's checkouts to these.
constexpr A_long kInputCheckoutID = 0;
constexpr A_long kBackgroundCheckoutID = PARAM_BACKGROUND_LAYER;
// Checkout IDs must be unique within a pre-render, and the background is checked out twice, so the
// probe has its own.
constexpr A_long kBackgroundProbeCheckoutID = 7;

}  // namespace

// The record comes from new, so it must go through delete, with the cast restoring its type first.
void DisposePreRenderData(void* pre_render_data) {
    delete static_cast<PreRenderData*>(pre_render_data);
}

// Right and bottom are exclusive, and an inverted rectangle counts as empty too.
bool IsEmptyRect(const PF_LRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

// Grows dst to cover src. An empty dst is replaced, not merged, or its zeros would drag the union
// to the origin: {0, 0, 0, 0} with {100, 50, 300, 200} gives the latter, not {0, 0, 300, 200}.
void UnionLRect(const PF_LRect* src, PF_LRect* dst) {
    if (IsEmptyRect(*dst)) {
        *dst = *src;
    } else if (!IsEmptyRect(*src)) {
        if (src->left < dst->left) dst->left = src->left;
        if (src->top < dst->top) dst->top = src->top;
        if (src->right > dst->right) dst->right = src->right;
        if (src->bottom > dst->bottom) dst->bottom = src->bottom;
    }
}

PF_Err GetLayerHandleFromLayerParamIndex(PF_InData* in_data, AEGP_LayerH* layerPH,
                                         PF_ParamIndex index) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    return GetLayerHandleFromLayerParamIndex(in_data, layerPH, index, suites);
}

// Goes from this effect to its parameter's stream, to the layer ID stored there, to the layer with
// that ID. When no layer is chosen it returns without error and leaves *layerPH unwritten, so
// callers must set it to null beforehand.
PF_Err GetLayerHandleFromLayerParamIndex(PF_InData* in_data, AEGP_LayerH* layerPH,
                                         PF_ParamIndex index, AEGP_SuiteHandler& suites) {
    // Every suite is taken before the first handle is obtained: a missing
    // suite is raised, and raising while a handle is held would leak it.
    const AEGP_PFInterfaceSuite1* pfInterface = suites.PFInterfaceSuite1();
    const AEGP_StreamSuite2* streams = suites.StreamSuite2();
    const AEGP_LayerSuite5* layers11 = suites.LayerSuite5();
    const AEGP_LayerSuite7* layers13 = suites.LayerSuite7();
    const AEGP_EffectSuite2* effects = suites.EffectSuite2();

    PF_Err err = PF_Err_NONE;
    AEGP_EffectRefH effectH = nullptr;
    AEGP_StreamRefH streamH = nullptr;
    AEGP_StreamValue value{};
    // The value is a plain struct with no null state, so this flag records whether there is
    // anything to dispose.
    bool haveValue = false;

    err = pfInterface->AEGP_GetNewEffectForEffect(0, in_data->effect_ref, &effectH);
    if (err == PF_Err_NONE) {
        err = streams->AEGP_GetNewEffectStreamByIndex(0, effectH, index, &streamH);
    }
    if (err == PF_Err_NONE) {
        // The choice of layer is read at layer time 0/1, whatever time is being rendered.
        A_Time layerTimeZero{};
        layerTimeZero.value = 0;
        layerTimeZero.scale = 1;
        err = streams->AEGP_GetNewStreamValue(0, streamH, AEGP_LTimeMode_LayerTime, &layerTimeZero,
                                              true, &value);
        haveValue = err == PF_Err_NONE;
    }
    if (err == PF_Err_NONE && value.val.layer_id != 0) {
        AEGP_LayerH ownLayerH = nullptr;
        AEGP_CompH compH = nullptr;
        // Layer IDs are looked up within a composition, so the one holding this effect's own layer
        // is found first.
        err = pfInterface->AEGP_GetEffectLayer(in_data->effect_ref, &ownLayerH);
        if (err == PF_Err_NONE) err = layers11->AEGP_GetLayerParentComp(ownLayerH, &compH);
        if (err == PF_Err_NONE) {
            err = layers13->AEGP_GetLayerFromLayerID(compH, value.val.layer_id, layerPH);
        }
    }

    // Runs after failures as well, releasing only what was obtained, in the reverse of the order
    // it was obtained.
    if (haveValue) KeepFirstError(err, streams->AEGP_DisposeStreamValue(&value));
    if (streamH) KeepFirstError(err, streams->AEGP_DisposeStream(streamH));
    if (effectH) KeepFirstError(err, effects->AEGP_DisposeEffect(effectH));
    return err;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
    if (!extra || !extra->input || !extra->output || !extra->cb) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err err = PF_Err_NONE;
    PF_PreRenderOutput* output = extra->output;
    PF_RenderRequest inputRequest = extra->input->output_request;
    // A second copy of the request, so that the background's rectangle can change without altering
    // the input's.
    PF_RenderRequest backgroundRequest = extra->input->output_request;
    PF_CheckoutResult inputResult{};
    PF_CheckoutResult backgroundResult{};

    err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, kInputCheckoutID, &inputRequest,
                                    in_data->current_time, in_data->time_step, in_data->time_scale,
                                    &inputResult);

    AEGP_SuiteHandler suites(in_data->pica_basicP);

    // The host calls the delete function on whatever it is handed, so no
    // record means no function either.
    auto* data = new (std::nothrow) PreRenderData{};
    // The nothrow form yields null here, so no exception crosses into the host.
    if (!data) {
        KeepFirstError(err, PF_Err_OUT_OF_MEMORY);
        return err;
    }
    // From here the host owns the record, so later failures return without deleting it.
    output->pre_render_data = data;
    output->delete_pre_render_data_func = DisposePreRenderData;

    if (err == PF_Err_NONE) {
        // An empty request renders nothing but still reports the layer's
        // extent, which is empty when no layer is chosen.
        const PF_RenderRequest probe{};
        err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_BACKGROUND_LAYER,
                                        kBackgroundProbeCheckoutID, &probe, in_data->current_time,
                                        in_data->time_step, in_data->time_scale, &backgroundResult);
    }

    // The probe's extent is the test for a background: when it is empty, bgParamIndex keeps its
    // initial value and no layer is looked up.
    if (err == PF_Err_NONE && !IsEmptyRect(backgroundResult.max_result_rect)) {
        data->bgParamIndex = PARAM_BACKGROUND_LAYER;
        AEGP_LayerH layerH = nullptr;
        err = GetLayerHandleFromLayerParamIndex(in_data, &layerH, PARAM_BACKGROUND_LAYER, suites);
        // A null handle without an error means the parameter holds no layer ID; the real checkout
        // is then skipped.
        if (err == PF_Err_NONE && layerH) {
            AEGP_LayerFlags flags = 0;
            err = suites.LayerSuite7()->AEGP_GetLayerFlags(layerH, &flags);
            if (err == PF_Err_NONE) {
                if (flags & AEGP_LayerFlag_COLLAPSE) data->bgCollapsed = 1;
                // A collapsed layer is rendered in the composition's space, so
                // only the area under the input is needed; otherwise the whole
                // layer, which the render places itself.
                backgroundRequest.rect = data->bgCollapsed ? inputResult.result_rect
                                                           : backgroundResult.max_result_rect;
                // Uses the same time as the probe and overwrites its result, which is why the
                // rectangle is chosen beforehand. With an input of 960 x 540 over a 1920 x 1080
                // background, a collapsed layer is asked for the smaller area, any other for the
                // larger.
                err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_BACKGROUND_LAYER,
                                                kBackgroundCheckoutID, &backgroundRequest,
                                                in_data->current_time, in_data->time_step,
                                                in_data->time_scale, &backgroundResult);
            }
        }
    }

    // Only the input's rectangles count toward the output, so a larger background never widens the
    // result.
    UnionLRect(&inputResult.result_rect, &output->result_rect);
    UnionLRect(&inputResult.max_result_rect, &output->max_result_rect);
    return err;
}
