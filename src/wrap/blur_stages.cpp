#include "kernels/kernels.h"
#include "wrap/wrap.h"

namespace {

// One box pass of the matte: which kernel, which worlds, which channels.
struct MattePass {
    GenericKernel kernel;
    bool vertical;         // one iteration per column, else per row
    bool fromForeground;   // reads the foreground, else the scratch buffer
    bool toMatte;          // writes the matte, else the scratch buffer
    A_Boolean readAlpha;
    A_Boolean writeAlpha;
};

// Each radius starts vertically from the foreground's alpha and then bounces
// between the scratch buffer's alpha and red, so that no pass reads the
// channel it writes; the last pass lands in one colour channel of the matte.
constexpr MattePass kMattePasses[] = {
    {BoxH, true, true, false, 1, 1},
    {BoxW, false, false, false, 1, 0},
    {BoxH, true, false, false, 0, 1},
    {BoxW, false, false, false, 1, 0},
    {BoxH, true, false, false, 0, 1},
    {BoxW, false, false, true, 1, 0},
};

// The matte channel that becomes alpha: 0 merges the three radii, 1..3 pick one.
A_long MergeChannel(double debugTop) {
    if (!(debugTop > 0.0)) return 0;
    if (debugTop >= 3.0) return 3;
    return static_cast<A_long>(debugTop);
}

bool SameSize(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    return a.width == b.width && a.height == b.height;
}

}  // namespace

PF_Err invblur(PF_InData* in_data, myParams* params, PF_OutData* out_data) {
    PF_EffectWorld* fg = params->fgP;
    PF_EffectWorld* matte = params->matteWork.GetPFWorld();

    if (params->wrapHalf == 0.0) {
        in_data->utils->copy(in_data->effect_ref, fg, matte, nullptr, nullptr);
        return PF_Err_NONE;
    }
    if (!SameSize(*fg, *params->outP)) {
        // Without a matte the wrap would flood the whole foreground, so the
        // frame is refused rather than rendered wrong.
        if (out_data) {
            in_data->utils->ansi.sprintf(out_data->return_msg, "%s",
                                         "Error: invblur has two different sized buffers");
        }
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    QV_EffectWorld scratch;
    scratch.width = fg->width;
    scratch.height = fg->height;
    scratch.in_dataP = in_data;
    scratch.format = PF_PixelFormat_ARGB128;
    PF_Err err = scratch.ActuallyInit();
    if (err) return err;
    PF_EffectWorld* s = scratch.GetWorld();

    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_IterateSuite1* iterate = suites.IterateSuite1();

    BoxBlurInfo info{};
    info.width = fg->width;
    info.height = fg->height;
    info.mirrorEdges = 1;

    for (A_long i = 0; i < 3 && !err; ++i) {
        info.radius = params->wrapRadii[i];
        info.channel = 0;
        for (const MattePass& pass : kMattePasses) {
            if (err) break;
            info.src = pass.fromForeground ? fg : s;
            info.dst = pass.toMatte ? matte : s;
            info.readAlpha = pass.readAlpha;
            info.writeAlpha = pass.writeAlpha;
            if (pass.toMatte) info.channel = i + 1;
            err = iterate->AEGP_IterateGeneric(pass.vertical ? info.width : info.height, &info,
                                               pass.kernel);
        }
    }

    if (!err) {
        info.src = matte;
        info.dst = matte;
        info.channel = MergeChannel(params->debugTop);
        err = iterate->AEGP_IterateGeneric(info.height, &info, RGB2A_32);
    }
    return err;
}

PF_Err bgblur(PF_InData* in_data, myParams* params) {
    if (params->bgRadius == 0.0) return PF_Err_NONE;

    PF_EffectWorld* work = params->bgWork.GetPFWorld();
    const PF_EffectWorld* placed = params->bgFloat.GetWorld();
    // The passes walk the work buffer and the scratch buffer with the same
    // counts; buffers of different sizes would be read past their ends.
    if (!SameSize(*params->fgP, *placed) || !SameSize(*work, *placed)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    QV_EffectWorld scratch;
    scratch.width = params->fgP->width;
    scratch.height = params->fgP->height;
    scratch.in_dataP = in_data;
    scratch.format = PF_PixelFormat_ARGB128;
    PF_Err err = scratch.ActuallyInit();
    if (err) return err;

    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const AEGP_IterateSuite1* iterate = suites.IterateSuite1();

    BoxBlurInfo info{};
    info.radius = static_cast<A_long>(params->bgRadius);
    info.width = placed->width;
    info.height = placed->height;

    for (int round = 0; round < 3 && !err; ++round) {
        info.src = work;
        info.dst = scratch.GetWorld();
        err = iterate->AEGP_IterateGeneric(info.height, &info, Box_W_RGBA_32);
        if (err) break;
        info.src = scratch.GetWorld();
        info.dst = work;
        err = iterate->AEGP_IterateGeneric(info.width, &info, Box_H_RGBA_32);
    }
    return err;
}
