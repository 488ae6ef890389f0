#include "render/smart_render.h"

#include "render/render_context.h"
#include "host/first_error.h"
#include "host/suite_handler.h"
#include "kernels/kernels.h"
#include "render/smart_pre_render.h"
#include "wrap/wrap.h"

namespace {

constexpr A_long kInputCheckoutID = 0;

// A layer checked out for this frame. It is checked in once, explicitly where
// the frame's sequence does so, or by the destructor when the frame ends
// early or an exception passes, so that no path leaves a layer with us.
class LayerCheckout {
public:
    LayerCheckout(PF_SmartRenderCallbacks* cb, PF_ProgPtr effect_ref, A_long id)
        : cb_(cb), effect_ref_(effect_ref), id_(id) {}
    ~LayerCheckout() { CheckIn(); }
    LayerCheckout(const LayerCheckout&) = delete;
    LayerCheckout& operator=(const LayerCheckout&) = delete;

    void Hold() { held_ = true; }
    PF_Err CheckIn() {
        if (!held_) return PF_Err_NONE;
        held_ = false;
        return cb_->checkin_layer_pixels(effect_ref_, id_);
    }

private:
    PF_SmartRenderCallbacks* cb_;
    PF_ProgPtr effect_ref_;
    A_long id_;
    bool held_ = false;
};

// Row-parallel depth conversion between two worlds of one size.
PF_Err Convert(AEGP_SuiteHandler& suites, PF_EffectWorld* src, PF_EffectWorld* dst, A_long rows,
               GenericKernel kernel) {
    BoxBlurInfo info{};
    info.src = src;
    info.dst = dst;
    return suites.IterateSuite1()->AEGP_IterateGeneric(rows, &info, kernel);
}

// The frame's content and its way back to the project's depth: the wrap,
// the closing gamma when the frame was worked in linear light, then 8 bits.
PF_Err FinishFrame(PF_InData* in_data, PF_OutData* out_data, myParams& params,
                   AEGP_SuiteHandler& suites, bool eightBit, PF_Err err) {
    if (err == PF_Err_NONE) err = RenderWrap(in_data, &params, out_data);
    // The literal exponent, deliberately not the reciprocal of the opening 2.222222.
    const ToneInfo closing{1, 0.45454545, 1.0, 0.0};
    if (params.linear && eightBit) {
        // Only the bytes are kept: the power and the conversion in one pass.
        if (err == PF_Err_NONE) {
            GammaBytesInfo bytes;
            FillGammaBytes(closing, &bytes);
            bytes.src = params.outP;
            bytes.dst = params.out8P;
            err =
                suites.IterateSuite1()->AEGP_IterateGeneric(params.out8P->height, &bytes, Gamma32To8);
        }
        return err;
    }
    if (params.linear && err == PF_Err_NONE) {
        ToneInfo tone = closing;
        err = suites.IterateFloatSuite1()->iterate(in_data, 0, params.outP->height, params.outP,
                                                   nullptr, &tone, Gamma32, params.outP);
    }
    if (eightBit && err == PF_Err_NONE) {
        err = Convert(suites, params.outP, params.out8P, params.out8P->height, Iterate32_to_8);
    }
    return err;
}

// Copies the background world, of another size than the input, into the
// input-sized float background buffer.
void PlaceBackground(PF_InData* in_data, AEGP_SuiteHandler& suites, myParams& params,
                     PF_EffectWorld* backgroundWorld, bool collapsed, bool eightBit, PF_Err& err) {
    // A collapsed layer is shifted by its origin relative to the world the
    // frame lands in. In 8-bit renders that is the host's output: the float
    // buffer in its place has an origin of its own making, and measuring
    // from it would put the background elsewhere than in a float render.
    const PF_EffectWorld& landsIn = eightBit ? *params.out8P : *params.outP;
    const BackgroundPlacement placement =
        ComputePlacement(params.fgFloat.world, *backgroundWorld, collapsed, landsIn);
    PF_Rect src = placement.src;
    PF_Rect dst = placement.dst;
    PF_EffectWorld* bgFloatWorld = &params.bgFloat.world;

    if (eightBit) {
        QV_EffectWorld background8;
        if (err == PF_Err_NONE) {
            background8.width = bgFloatWorld->width;
            background8.height = bgFloatWorld->height;
            background8.in_dataP = in_data;
            background8.format = PF_PixelFormat_ARGB32;
            KeepFirstError(err, background8.ActuallyInit());
        }
        if (background8.initialised) {
            in_data->utils->copy(in_data->effect_ref, backgroundWorld, &background8.world, &src,
                                 &dst);
            if (err == PF_Err_NONE) {
                KeepFirstError(err, Convert(suites, &background8.world, bgFloatWorld,
                                            background8.world.height, Iterate8_to_32));
            }
        }
    } else if (params.bgFloat.initialised) {
        in_data->utils->copy(in_data->effect_ref, backgroundWorld, bgFloatWorld, &src, &dst);
    }
}

// Checks the background out and puts it into bgFloat at the input's size.
void LoadBackground(PF_InData* in_data, PF_SmartRenderCallbacks* cb, const PreRenderData& preRender,
                    AEGP_SuiteHandler& suites, myParams& params, bool eightBit, PF_Err& err) {
    PF_ProgPtr effect_ref = in_data->effect_ref;
    // Given back whatever the checkout brought, as the host expects.
    LayerCheckout background(cb, effect_ref, preRender.bgParamIndex);
    background.Hold();
    PF_EffectWorld* backgroundWorld = nullptr;
    if (err == PF_Err_NONE) {
        KeepFirstError(
            err, cb->checkout_layer_pixels(effect_ref, preRender.bgParamIndex, &backgroundWorld));
    }
    if (backgroundWorld && err == PF_Err_NONE) {
        const PF_EffectWorld& fgWorld = params.fgFloat.world;
        params.bgFloat.width = fgWorld.width;
        params.bgFloat.height = fgWorld.height;
        params.bgFloat.in_dataP = in_data;
        params.bgFloat.format = PF_PixelFormat_ARGB128;
        KeepFirstError(err, params.bgFloat.ActuallyInit());

        params.bgFloat.world.extent_hint = backgroundWorld->extent_hint;
        params.bgFloat.world.origin_x = backgroundWorld->origin_x;
        params.bgFloat.world.origin_y = backgroundWorld->origin_y;

        if (backgroundWorld->width == fgWorld.width && backgroundWorld->height == fgWorld.height) {
            if (eightBit) {
                if (err == PF_Err_NONE) {
                    KeepFirstError(err, Convert(suites, backgroundWorld, &params.bgFloat.world,
                                                backgroundWorld->height, Iterate8_to_32));
                }
            } else if (params.bgFloat.initialised) {
                in_data->utils->copy(effect_ref, backgroundWorld, &params.bgFloat.world, nullptr,
                                     nullptr);
            }
        } else {
            PlaceBackground(in_data, suites, params, backgroundWorld, preRender.bgCollapsed != 0,
                            eightBit, err);
        }
    }
    KeepFirstError(err, background.CheckIn());
}

}  // namespace

BackgroundPlacement ComputePlacement(const PF_EffectWorld& input, const PF_EffectWorld& background,
                                     bool collapsed, const PF_EffectWorld& output) {
    BackgroundPlacement placement{};
    placement.dst = input.extent_hint;
    // A negative origin means the layer starts that far into the world.
    const A_long ox = background.origin_x < 0 ? -background.origin_x : 0;
    const A_long oy = background.origin_y < 0 ? -background.origin_y : 0;
    placement.src = PF_Rect{ox, oy, ox + input.width, oy + input.height};
    if (collapsed) {
        const A_long dx = background.origin_x - output.origin_x;
        const A_long dy = background.origin_y - output.origin_y;
        placement.dst.left += dx;
        placement.dst.right += dx;
        placement.dst.top += dy;
        placement.dst.bottom += dy;
    }
    return placement;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    if (!extra || !extra->input || !extra->cb) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err err = PF_Err_NONE;
    PF_SmartRenderCallbacks* cb = extra->cb;
    PF_ProgPtr effect_ref = in_data->effect_ref;

    const auto* preRender = static_cast<const PreRenderData*>(extra->input->pre_render_data);
    if (!preRender) return PF_Err_NONE;

    // Only 8-bit and float frames are understood; anything else would be read
    // with the wrong pixel size, so it is refused before anything is touched.
    const A_short bitdepth = extra->input->bitdepth;
    if (bitdepth != 8 && bitdepth != 32) return PF_Err_BAD_CALLBACK_PARAM;
    const bool eightBit = bitdepth == 8;

    // Destruction runs bottom-up: suites, the float output buffer, then the
    // context with its buffers.
    myParams params;
    QV_EffectWorld floatOutput;

    PF_EffectWorld* inputWorld = nullptr;
    err = cb->checkout_layer_pixels(effect_ref, kInputCheckoutID, &inputWorld);
    // From here on every way out of the frame gives the input back, also the
    // early ones when no float buffer or output can be had.
    LayerCheckout input(cb, effect_ref, kInputCheckoutID);
    if (err == PF_Err_NONE && inputWorld) input.Hold();
    if (err != PF_Err_NONE || !inputWorld) return err;

    params.fgFloat.width = inputWorld->width;
    params.fgFloat.height = inputWorld->height;
    params.fgFloat.in_dataP = in_data;
    params.fgFloat.format = PF_PixelFormat_ARGB128;
    err = params.fgFloat.ActuallyInit();
    if (err != PF_Err_NONE) return err;

    AEGP_SuiteHandler suites(in_data->pica_basicP);

    if (eightBit) {
        PF_EffectWorld* output8 = nullptr;
        const PF_Err outputErr = cb->checkout_output(effect_ref, &output8);
        params.out8P = output8;
        if (output8) {
            if (outputErr != PF_Err_NONE) return outputErr;
            floatOutput.width = output8->width;
            floatOutput.height = output8->height;
            floatOutput.in_dataP = in_data;
            floatOutput.format = PF_PixelFormat_ARGB128;
            err = floatOutput.ActuallyInit();
            if (err != PF_Err_NONE) return err;
            params.outP = &floatOutput.world;
        } else {
            KeepFirstError(err, outputErr);
        }
        if (err == PF_Err_NONE) {
            err = Convert(suites, inputWorld, &params.fgFloat.world, inputWorld->height,
                          Iterate8_to_32);
        }
    } else {
        in_data->utils->copy(effect_ref, inputWorld, &params.fgFloat.world, nullptr, nullptr);
        PF_EffectWorld* output = nullptr;
        KeepFirstError(err, cb->checkout_output(effect_ref, &output));
        params.outP = output;
    }

    params.fgFloat.world.extent_hint = inputWorld->extent_hint;
    params.fgFloat.world.origin_x = inputWorld->origin_x;
    params.fgFloat.world.origin_y = inputWorld->origin_y;

    KeepFirstError(err, input.CheckIn());

    if (!params.outP) return err;

    in_data->utils->fill(effect_ref, nullptr, nullptr, params.outP);

    {
        // Held for the rest of the frame; a host without it is told why.
        AEFX_SuiteScoper<PF_WorldSuite2> worldSuite(in_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                                                    out_data);

        if (preRender->bgParamIndex != 0) {
            LoadBackground(in_data, cb, *preRender, suites, params, eightBit, err);
        }
        err = FinishFrame(in_data, out_data, params, suites, eightBit, err);
    }
    return err;
}
