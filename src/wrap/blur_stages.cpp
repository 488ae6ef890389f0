#include "kernels/kernels.h"
#include "wrap/wrap.h"

namespace {

// The matte's passes run on two planes of floats laid in the scratch buffer's
// memory (a float world holds four floats a pixel, so two planes of one fit
// with room to spare): each pass reads one plane and writes the other, the
// first reads the foreground's alpha and the last writes one colour channel
// of the matte. The samples are those the per-run kernels would read and
// write in the scratch buffer's alpha and red, so the matte keeps its bits,
// while each sample costs four bytes of memory traffic instead of a pixel's
// sixteen.
struct MattePass {
    bool vertical;         // blocks of columns, else of rows
    bool fromForeground;   // reads the foreground's alpha, else plane `from`
    bool toMatte;          // writes the matte's channel, else plane `to`
    int from, to;          // planes 0 and 1
};

// Each radius starts vertically from the foreground's alpha, as the per-run
// passes do, and ends horizontally in the matte.
constexpr MattePass kMattePasses[] = {
    {true, true, false, 0, 0},
    {false, false, false, 0, 1},
    {true, false, false, 1, 0},
    {false, false, false, 0, 1},
    {true, false, false, 1, 0},
    {false, false, true, 0, 0},
};

// The lowest address of a world's rows: the memory the planes are laid in.
float* FirstRow(const PF_EffectWorld* world) {
    char* data = reinterpret_cast<char*>(world->data);
    if (world->rowbytes < 0) data += static_cast<std::ptrdiff_t>(world->height - 1) * world->rowbytes;
    return reinterpret_cast<float*>(data);
}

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
    const BoxBlockKernels& kernels = WidestBoxBlockKernels();

    float* const planeStart = FirstRow(s);
    const SampleGrid planes[2] = {
        FloatPlane(planeStart, fg->width),
        FloatPlane(planeStart + static_cast<std::ptrdiff_t>(fg->width) * fg->height, fg->width)};

    BoxBlockInfo block{};
    block.width = fg->width;
    block.height = fg->height;
    block.mirrorEdges = 1;
    const A_long columnBlocks = BoxBlocks(fg->width, kBoxBlockColumns);
    const A_long rowBlocks = BoxBlocks(fg->height, kBoxBlockRows);

    for (A_long i = 0; i < 3 && !err; ++i) {
        block.radius = params->wrapRadii[i];
        for (const MattePass& pass : kMattePasses) {
            if (err) break;
            block.src = pass.fromForeground ? WorldChannel(fg, 0) : planes[pass.from];
            block.dst = pass.toMatte ? WorldChannel(matte, i + 1) : planes[pass.to];
            err = iterate->AEGP_IterateGeneric(pass.vertical ? columnBlocks : rowBlocks, &block,
                                               pass.vertical ? kernels.columns : kernels.rows);
        }
    }

    BoxBlurInfo info{};
    info.width = fg->width;
    info.height = fg->height;
    info.mirrorEdges = 1;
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

    const BoxBlockKernels& kernels = WidestBoxBlockKernels();
    for (int round = 0; round < 3 && !err; ++round) {
        info.src = work;
        info.dst = scratch.GetWorld();
        err = iterate->AEGP_IterateGeneric(BoxBlocks(info.height, kBoxBlockRows), &info, kernels.rgbaRows);
        if (err) break;
        info.src = scratch.GetWorld();
        info.dst = work;
        err = iterate->AEGP_IterateGeneric(BoxBlocks(info.width, kBoxBlockColumns), &info, kernels.rgbaColumns);
    }
    return err;
}
