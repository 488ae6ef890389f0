#include <algorithm>

#include "host/first_error.h"
#include "kernels/kernels.h"
#include "wrap/scene_gamma.h"
#include "wrap/wrap.h"

namespace {

// Opening gamma of the linear workflow. SmartRender's closing exponent is the
// literal 0.45454545; the pair is deliberately not an exact reciprocal.
constexpr double kToLinearGamma = 2.222222;

// The fill callback takes its colour as 8-bit channels, so 255 is full strength here even though
// the pixel kernels work in float.
constexpr PF_Pixel kOpaqueWhite = {255, 255, 255, 255};

// A popup value without a case of its own falls back to a plain copy.
PF_TransferMode TransferModeFor(A_long blendMode) {
    switch (blendMode) {
    case BLEND_OVER: return PF_Xfer_IN_FRONT;
    case BLEND_UNDER: return PF_Xfer_BEHIND;
    case BLEND_SCREEN: return PF_Xfer_SCREEN;
    case BLEND_ADD: return PF_Xfer_ADD;
    case BLEND_LIGHTEN: return PF_Xfer_LIGHTEN;
    case BLEND_MULTIPLY: return PF_Xfer_MULTIPLY;
    case BLEND_SOFT_LIGHT: return PF_Xfer_SOFT_LIGHT;
    default: return PF_Xfer_COPY;
    }
}

// Truncation toward zero to int32; values outside its range (which the
// controls' ranges never produce) and not-a-number give 0.
A_long Truncate(double v) {
    // Written as a negated range test because every comparison with not-a-number is false, which
    // sends it to the 0 branch. The test must come before the cast, which is undefined for values
    // that do not fit.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<A_long>(v);
}

// The low 8 bits of the int32 truncation.
A_u_char LowByte(double v) {
    return static_cast<A_u_char>(static_cast<A_u_long>(Truncate(v)) & 0xFFu);
}

bool HasPixels(const PF_EffectWorld* world) { return world && world->data; }

// A composite over every channel, set member by member: the host's record
// may hold more than these.
PF_CompositeMode Composite(PF_TransferMode xfer, A_u_char opacity) {
    // The empty braces zero the members that are not set below.
    PF_CompositeMode mode{};
    mode.xfer = xfer;
    mode.rand_seed = 0;
    mode.opacity = opacity;
    mode.rgb_only = false;
    mode.opacitySu = 0;
    return mode;
}

// One frame of the pipeline. Guarded steps run only while `err` is 0 and
// leave their result in it; unguarded steps run regardless and their result
// is dropped.
class WrapFrame {
public:
    WrapFrame(PF_InData* in_data, myParams* params, PF_OutData* out_data)
        : in_(in_data), p_(params), out_(out_data), suites_(in_data->pica_basicP) {}

    // Snapshot has to run first, because the settings helpers read the array it fills. The
    // foreground is linearised before the bias, matte and compositing steps, which all read it.
    PF_Err Run() {
        Snapshot();
        Derive();
        DecideLinear();
        p_->xfer = TransferModeFor(Popup(PARAM_BLEND_MODE));
        LineariseForeground();

        p_->bgP = p_->bgFloat.GetWorld();
        p_->fgP = p_->fgFloat.GetWorld();
        // Decided once, before PrepareBackground redirects bgP, and used for the rest of the
        // frame. It says that a background was supplied, not that preparing it succeeded.
        const bool background = HasPixels(p_->bgP);

        if (background) PrepareBackground();
        // Bias and tint work on the prepared, blurred background, because bgP points at the work
        // buffer by now.
        if (background && p_->biasOn != 0) {
            ToneInfo bias = BiasTone();
            FromForegroundCopy(p_->bgP, Bias32, &bias);
        }
        if (background && p_->tint != 0.0) {
            TintInfo tint{p_->tint, p_->debugLeft, p_->debugTop, p_->debugRight, p_->debugBottom};
            Iterate(nullptr, p_->bgP, p_->bgP->height, &tint, Delegate);
        }
        BuildMatte();
        // Runs even after a failure: its guarded steps then do nothing, its copies and fills still
        // happen, and the first error is returned.
        Show(background);
        return err_;
    }

private:
    // ------------------------------------------------------------ host calls
    void Iterate(PF_EffectWorld* src, PF_EffectWorld* dst, A_long progressFinal, void* refcon,
                 PixelKernel kernel) {
        if (err_) return;
        // The null area means the whole world. The height passed as progressFinal only scales the
        // host's progress display and does not limit the rows. In-place steps pass the same world
        // twice or a null source.
        err_ = suites_.IterateFloatSuite1()->iterate(in_, 0, progressFinal, src, nullptr, refcon,
                                                     kernel, dst);
    }

    // Gamma32Table's pixels, a row per call: the power is a table lookup,
    // and a call per pixel would cost more than it.
    void GammaRows(PF_EffectWorld* src, PF_EffectWorld* dst, const ToneInfo& tone) {
        if (err_) return;
        GammaTableRowsInfo rows;
        FillGammaTable(tone, &rows.table);
        rows.src = src;
        rows.dst = dst;
        rows.width = std::min(src->width, dst->width);
        err_ = suites_.IterateSuite1()->AEGP_IterateGeneric(std::min(src->height, dst->height), &rows,
                                                            Gamma32TableRows);
    }

    void Transfer(const PF_EffectWorld* src, const PF_LRect& srcRect, const PF_CompositeMode& mode,
                  const PF_MaskWorld* mask) {
        if (err_) return;
        err_ = suites_.WorldTransformSuite1()->transfer_rect(
            in_->effect_ref, in_->quality, 0, in_->field, &srcRect, src, &mode, mask, 0, 0, p_->outP);
    }

    // Unguarded calls still run after a failure, but never on a world that
    // has no pixels (a buffer whose creation was skipped or failed).
    void Copy(PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* dstRect = nullptr) {
        if (!HasPixels(src) || !HasPixels(dst)) return;
        in_->utils->copy(in_->effect_ref, src, dst, nullptr, dstRect);
    }

    void Fill(const PF_Pixel* color, PF_EffectWorld* dst) {
        if (!HasPixels(dst)) return;
        in_->utils->fill(in_->effect_ref, color, nullptr, dst);
    }

    // ------------------------------------------------------------ settings
    double Slider(PF_ParamIndex i) const { return p_->params[i].u.fs_d.value; }
    bool Checked(PF_ParamIndex i) const { return p_->params[i].u.bd.value != 0; }
    A_long Popup(PF_ParamIndex i) const { return p_->params[i].u.pd.value; }

    void Snapshot() {
        for (PF_ParamIndex i = 1; i < PARAM_COUNT; ++i) {
            if (i == PARAM_BACKGROUND_LAYER) continue;
            PF_ParamDef& def = p_->params[i];
            if (!err_) {
                err_ = in_->inter.checkout_param(in_->effect_ref, i, in_->current_time,
                                                 in_->time_step, in_->time_scale, &def);
            }
            KeepFirstError(err_, in_->inter.checkin_param(in_->effect_ref, &def));
        }
    }

    void Derive() {
        myParams& p = *p_;
        p.view = Popup(PARAM_VIEW);
        // Both axes of every blur follow the horizontal factor.
        p.downsample = static_cast<double>(static_cast<float>(in_->downsample_x.num) /
                                           static_cast<float>(in_->downsample_x.den));
        // At half resolution a slider value of 40 gives 0.5 * 40 * 0.5 = 10, so the blur covers
        // the same part of the picture as at full size.
        p.bgRadius = (p.downsample * Slider(PARAM_BACKGROUND_BLUR)) * 0.5;
        p.wrapHalf = (p.downsample * Slider(PARAM_WRAP_WIDTH)) * 0.5;
        p.wrapRadiiF[0] = p.wrapHalf * 0.5 * 0.5;
        p.wrapRadiiF[1] = p.wrapHalf * 0.5;
        p.wrapRadiiF[2] = p.wrapHalf;
        // The radii are a quarter, a half and the whole of wrapHalf, cut to whole pixels. A width
        // of 30 at full resolution gives 3.75, 7.5 and 15, which become 3, 7 and 15; invblur blurs
        // the matte once with each.
        for (int k = 0; k < 3; ++k) p.wrapRadii[k] = Truncate(p.wrapRadiiF[k]);
        p.exposure = Slider(PARAM_EXPOSURE);
        p.tint = Slider(PARAM_TINT_SATURATION) * 0.01;

        const double biasAmount = Slider(PARAM_BIAS_AMOUNT);
        p.biasAmount = biasAmount * 0.01;
        p.biasAmount255 = std::min(biasAmount * 2.55, 255.0);
        // The background view shows the background as prepared, before any bias.
        if (p.view == VIEW_BACKGROUND) {
            p.biasAmount = 0;
            p.biasAmount255 = 0;
        }
        // Serves as the on switch for the bias steps. An amount of 50 gives 127.5 and so 127,
        // while 0.3 gives 0.765 and so 0, which skips the bias although biasAmount is not zero.
        p.biasOn = LowByte(p.biasAmount255);
        p.biasExposure = Slider(PARAM_BIAS_EXPOSURE);
        // The floor of 0.01 keeps the division away from zero and limits the exponent to about
        // 100. A slider gamma of 2 gives 0.5.
        p.biasInvGamma = 1.0 / std::max(Slider(PARAM_BIAS_GAMMA), 0.01);
        // An exact comparison is enough, since a slider value of 1 divides to exactly 1.0.
        p.biasGammaOn = p.biasInvGamma != 1.0;

        p.autoDetect = Checked(PARAM_AUTO_DETECT_GAMMA);
        p.premultBg = Checked(PARAM_PREMULT_BACKGROUND);
        // The slider runs against the opacity: a blend of 50 leaves 50 * 2.55 = 127.5, which is
        // cut to 127 in the next line.
        p.opacityD = std::min((100.0 - Slider(PARAM_BLEND_WITH_ORIGINAL)) * 2.55, 255.0);
        p.opacity = LowByte(p.opacityD);

        p.debugLeft = Slider(PARAM_LEFT);
        p.debugTop = Slider(PARAM_TOP);
        p.debugRight = Slider(PARAM_RIGHT);
        p.debugBottom = Slider(PARAM_BOTTOM);
    }

    void DecideLinear() {
        if (p_->autoDetect) {
            if (!err_) err_ = QuerySceneGamma(in_->effect_ref, suites_, &p_->sceneGamma);
            // Evaluated even when the query failed. QuerySceneGamma leaves sceneGamma alone when
            // it cannot read a gamma, so the value already in the record decides.
            p_->linear = SceneGammaMeansLinear(p_->sceneGamma);
        } else {
            p_->linear = Checked(PARAM_GAMMA_CORRECTION);
        }
    }

    ToneInfo BiasTone() const {
        return ToneInfo{p_->biasGammaOn, p_->biasInvGamma, p_->biasExposure, p_->biasAmount};
    }

    // ------------------------------------------------------------ stages
    void LineariseForeground() {
        if (!p_->linear) return;
        PF_EffectWorld* fg = p_->fgFloat.GetWorld();
        // Layers of 8-bit projects hold 256 values a channel: their powers
        // are looked up, the same bits as Gamma32's.
        GammaRows(fg, fg, ToneInfo{1, kToLinearGamma, 1.0, 0.0});
    }

    void PrepareBackground() {
        if (p_->premultBg) Iterate(p_->fgP, p_->bgP, p_->bgP->height, nullptr, MultBG);

        if (!err_) {
            p_->bgWork.width = p_->bgP->width;
            p_->bgWork.height = p_->bgP->height;
            p_->bgWork.in_dataP = in_;
            p_->bgWork.type = AEGP_WorldType_32;
            err_ = p_->bgWork.ActuallyInit();
        }
        PF_EffectWorld* work = p_->bgWork.GetPFWorld();

        if (!p_->linear && p_->exposure == 1.0) {
            Copy(p_->bgP, work);
        } else {
            GammaRows(p_->bgP, work, ToneInfo{p_->linear, kToLinearGamma, p_->exposure, 0.0});
        }
        if (!err_) err_ = bgblur(in_, p_);
        p_->bgP = work;
    }

    // Runs a bias kernel from a private copy of the foreground into `dst`.
    void FromForegroundCopy(PF_EffectWorld* dst, PixelKernel kernel, ToneInfo* tone) {
        QV_EffectWorld scratch;
        scratch.width = p_->fgP->width;
        scratch.height = p_->fgP->height;
        scratch.in_dataP = in_;
        scratch.format = PF_PixelFormat_ARGB128;
        if (!err_) err_ = scratch.ActuallyInit();
        // Stays null when the buffer was skipped or failed. Copy then returns at once, and Iterate
        // does nothing because err_ is already set.
        PF_EffectWorld* copy = scratch.initialised ? scratch.GetWorld() : nullptr;
        Copy(p_->fgP, copy);
        Iterate(copy, dst, p_->fgP->height, tone, kernel);
    }

    void BuildMatte() {
        if (!err_) {
            p_->matteWork.width = p_->fgP->width;
            p_->matteWork.height = p_->fgP->height;
            p_->matteWork.in_dataP = in_;
            p_->matteWork.type = AEGP_WorldType_32;
            err_ = p_->matteWork.ActuallyInit();
        }
        // Guarded by the same error as the creation above, so invblur never runs on a matte that
        // could not be made.
        if (!err_) err_ = invblur(in_, p_, out_);
    }

    // ------------------------------------------------------------ views
    void Show(bool background) {
        PF_EffectWorld* out = p_->outP;
        switch (p_->view) {
        case VIEW_BACKGROUND:
            if (background) {
                PF_EffectWorld* bg = p_->bgP;
                // The rectangle keeps the background's own size, so the copy moves it without
                // scaling. A 100 by 50 world with origin 10, 5 goes to left -10, top -5, right 90,
                // bottom 45.
                PF_Rect placed = {-bg->origin_x, -bg->origin_y, bg->width - bg->origin_x,
                                  bg->height - bg->origin_y};
                Copy(bg, out, &placed);
            } else {
                // A null colour makes the host fill with transparent black.
                Fill(nullptr, out);
            }
            break;
        case VIEW_WRAP_MATTE: ShowMatte(); break;
        case VIEW_WRAP_SOLO:
        case VIEW_WRAP_ON_BLACK:
        case VIEW_FINAL_COMPOSITE:
            if (background) {
                // Without a background there is nothing to wrap: the final composite then shows
                // the plain foreground, and the other two views are cleared.
                ShowWrap();
            } else if (p_->view == VIEW_FINAL_COMPOSITE) {
                Copy(p_->fgP, out);
            } else {
                Fill(nullptr, out);
            }
            break;
        default: break;
        }
    }

    void ShowMatte() {
        PF_EffectWorld* out = p_->outP;
        // White is the base that the bias then tones and the foreground's alpha cuts to shape, so
        // the three steps cannot be swapped.
        Fill(&kOpaqueWhite, out);
        if (p_->biasOn != 0) {
            ToneInfo bias = BiasTone();
            FromForegroundCopy(out, Bias32Matte, &bias);
        }
        Transfer(p_->fgP, p_->fgP->extent_hint, Composite(PF_Xfer_MULTIPLY_ALPHA, 255), nullptr);
        Iterate(nullptr, out, out->height, nullptr, ViewMatte32);
    }

    void ShowWrap() {
        PF_EffectWorld* out = p_->outP;
        PF_EffectWorld* work = p_->bgP;
        const A_long view = p_->view;

        PF_CompositeMode mode = Composite(p_->xfer, p_->opacity);
        PF_MaskWorld mask{};
        // The matte only exists when its creation succeeded, and then no
        // guarded step has failed yet; otherwise the composites are skipped.
        if (p_->matteWork.initialised) mask.mask = *p_->matteWork.GetPFWorld();
        mask.offset = PF_Point{0, 0};
        // The matte comes from the blurred foreground alpha, so it is high deep inside the subject
        // and falls off towards its edges. Inverting it lets the background through at the edges
        // and holds it back inside.
        mask.what_is_mask = PF_MaskFlag_INVERTED;

        if (p_->debugTop != 0.0) Iterate(nullptr, work, work->height, nullptr, Clamp32);
        // Only the final view puts the foreground underneath; it must be there before the
        // background is blended over it.
        if (view == VIEW_FINAL_COMPOSITE) Copy(p_->fgP, out);
        Transfer(work, work->extent_hint, mode, &mask);
        if (view == VIEW_FINAL_COMPOSITE) Iterate(nullptr, out, out->height, nullptr, MaxAlpha32);

        // The record is reused once the wrap is composited. This second transfer has no mask and
        // full opacity, so the foreground's alpha trims the result whatever the blend controls
        // say.
        mode.xfer = PF_Xfer_MULTIPLY_ALPHA;
        mode.opacity = 255;
        Transfer(p_->fgP, p_->fgP->extent_hint, mode, nullptr);
        // Comes last because the transfer above still works on the output's alpha.
        if (view == VIEW_WRAP_ON_BLACK) Iterate(nullptr, out, out->height, nullptr, RemoveAlpha32);
    }

    PF_InData* in_;
    myParams* p_;
    PF_OutData* out_;
    AEGP_SuiteHandler suites_;
    PF_Err err_ = PF_Err_NONE;
};

}  // namespace

PF_Err RenderWrap(PF_InData* in_data, myParams* params, PF_OutData* out_data) {
    try {
        // Built inside the try block, so that an exception from setting up the suite handler is
        // caught too.
        WrapFrame frame(in_data, params, out_data);
        return frame.Run();
    } catch (A_long err) {
        // A thrown integer is taken as a host error code and passed on unchanged; any other
        // exception becomes the out-of-memory code, so none leaves this function.
        return err;
    } catch (...) {
        // Whatever else stops a frame here (a string or a vector that could
        // not grow) is a shortage of memory to the host.
        return PF_Err_OUT_OF_MEMORY;
    }
}
