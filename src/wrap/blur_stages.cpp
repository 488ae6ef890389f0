#include "kernels/kernels.h"
#include "wrap/wrap.h"

namespace {

// The matte's three radii advance together, one host iteration per pass for
// all three, on planes of floats: each radius bounces between a plane laid
// in the scratch buffer's memory and one laid in the matte's (a float world
// holds four floats a pixel, so three planes of one fit in each), from the
// foreground's alpha to a colour channel of the matte. The last pass reads
// the scratch buffer's planes only, so writing the matte's channels over its
// planes is safe; the merge then writes its alpha, block by block of rows
// with the last passes, while the rows are in the cache. The samples are
// those the per-run kernels would read and write in the scratch buffer's
// alpha and red, so the matte keeps its bits, while each sample moves four
// bytes instead of a pixel's sixteen, and a frame waits for the slowest
// thread six times instead of nineteen.
struct MattePass {
    bool vertical;  // blocks of columns, else of rows
    enum Grid { kForeground, kScratch, kMatte, kMatteChannel } from, to;
};

// Each radius starts vertically from the foreground's alpha, as the per-run
// passes do, and ends horizontally in the matte.
constexpr MattePass kMattePasses[] = {
    {true, MattePass::kForeground, MattePass::kScratch},
    {false, MattePass::kScratch, MattePass::kMatte},
    {true, MattePass::kMatte, MattePass::kScratch},
    {false, MattePass::kScratch, MattePass::kMatte},
    {true, MattePass::kMatte, MattePass::kScratch},
    {false, MattePass::kScratch, MattePass::kMatteChannel},
};

// The lowest address of a world's rows: the memory planes are laid in.
float* FirstRow(const PF_EffectWorld* world) {
    char* data = reinterpret_cast<char*>(world->data);
    if (world->rowbytes < 0) data += static_cast<std::ptrdiff_t>(world->height - 1) * world->rowbytes;
    return reinterpret_cast<float*>(data);
}

// Plane `index` of a world's memory, each the world's width by its height.
SampleGrid PlaneIn(const PF_EffectWorld* world, int index) {
    return FloatPlane(
        FirstRow(world) + static_cast<std::ptrdiff_t>(index) * world->width * world->height,
        world->width);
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
    if (!SameSize(*fg, *params->outP) || !SameSize(*fg, *matte)) {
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

    BoxBlockChains chains{};
    chains.count = 3;
    for (int i = 0; i < 3; ++i) {
        BoxBlockInfo& radius = chains.pass[i];
        radius.radius = params->wrapRadii[i];
        radius.width = fg->width;
        radius.height = fg->height;
        radius.mirrorEdges = 1;
    }
    const auto grid = [&](MattePass::Grid g, int i) {
        switch (g) {
        case MattePass::kForeground: return WorldChannel(fg, 0);
        case MattePass::kScratch: return PlaneIn(s, i);
        case MattePass::kMatte: return PlaneIn(matte, i);
        case MattePass::kMatteChannel: break;
        }
        return WorldChannel(matte, i + 1);
    };
    MatteRowsInfo last{};
    last.merge.width = fg->width;
    last.merge.height = fg->height;
    last.merge.mirrorEdges = 1;
    last.merge.src = matte;
    last.merge.dst = matte;
    last.merge.channel = MergeChannel(params->debugTop);
    for (const MattePass& pass : kMattePasses) {
        if (err) break;
        for (int i = 0; i < 3; ++i) {
            chains.pass[i].src = grid(pass.from, i);
            chains.pass[i].dst = grid(pass.to, i);
        }
        chains.kernel = pass.vertical ? kernels.columns : kernels.rows;
        if (pass.to == MattePass::kMatteChannel) {
            // The merge goes with the last passes, block by block of rows.
            last.chains = chains;
            err =
                iterate->AEGP_IterateGeneric(BoxBlocks(fg->height, kBoxBlockRows), &last, MatteRows);
        } else {
            const A_long blocks = pass.vertical ? BoxBlocks(fg->width, kBoxBlockColumns)
                                                : BoxBlocks(fg->height, kBoxBlockRows);
            err = iterate->AEGP_IterateGeneric(blocks * chains.count, &chains, BoxChains);
        }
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
        err = iterate->AEGP_IterateGeneric(BoxBlocks(info.height, kBoxBlockRows), &info,
                                           kernels.rgbaRows);
        if (err) break;
        info.src = scratch.GetWorld();
        info.dst = work;
        err = iterate->AEGP_IterateGeneric(BoxBlocks(info.width, kBoxBlockColumns), &info,
                                           kernels.rgbaColumns);
    }
    return err;
}
