// Which block kernels run here, and the records they take.
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "kernels/kernels.h"

extern const BoxBlockKernels kBoxBlocksSse2;
extern const BoxBlockKernels kBoxBlocksAvx2;

namespace {

bool ProcessorRunsAvx2() {
#if defined(__GNUC__) || defined(__clang__)
    // Checks the processor's bit and that the system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#elif defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 0);
    // Leaf 0 returns the highest leaf the processor answers; AVX2 is reported in leaf 7, so a
    // lower maximum means no.
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0, avx = (regs[2] & (1 << 28)) != 0;
    // The order matters: _xgetbv may run only once osxsave is known to be set. Mask 6 selects the
    // XMM and YMM state bits, and both must be enabled by the system.
    if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) return false;
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

SampleGrid WorldChannel(const PF_EffectWorld* world, int channel) {
    return {
        reinterpret_cast<char*>(world->data) + channel * static_cast<std::ptrdiff_t>(sizeof(float)),
        static_cast<std::ptrdiff_t>(sizeof(PF_PixelFloat)), world->rowbytes};
}

SampleGrid FloatPlane(float* origin, A_long width) {
    return {reinterpret_cast<char*>(origin), static_cast<std::ptrdiff_t>(sizeof(float)),
            static_cast<std::ptrdiff_t>(width) * static_cast<std::ptrdiff_t>(sizeof(float))};
}

// Returns false with *block untouched when a horizontal pass names a channel outside 0 to 3. A
// vertical pass ignores info.channel.
bool BoxBlockFromInfo(const BoxBlurInfo& info, bool vertical, BoxBlockInfo* block) {
    int written = info.writeAlpha ? 0 : 1;
    // Only the destination follows info.channel: with channel 3 and readAlpha false, a horizontal
    // pass reads channel 1 and writes channel 3.
    if (!vertical && info.channel != 0) {
        if (info.channel < 1 || info.channel > 3) return false;
        written = info.channel;
    }
    *block = BoxBlockInfo{};
    block->radius = info.radius;
    block->width = info.src->width;
    block->height = info.src->height;
    block->src = WorldChannel(info.src, info.readAlpha ? 0 : 1);
    block->dst = WorldChannel(info.dst, written);
    block->mirrorEdges = info.mirrorEdges;
    return true;
}

A_Err BoxChains(void* refcon, A_long thread_index, A_long i, A_long) {
    BoxBlockChains* chains = static_cast<BoxBlockChains*>(refcon);
    if (chains->count < 1 || chains->count > kMaxBoxChains || i < 0) return A_Err_NONE;
    // Consecutive indices go round the chains before moving to the next block: with count 3, i = 7
    // runs block 2 of pass[1].
    return chains->kernel(&chains->pass[i % chains->count], thread_index, i / chains->count, 0);
}

A_Err MatteRows(void* refcon, A_long thread_index, A_long i, A_long) {
    MatteRowsInfo* info = static_cast<MatteRowsInfo*>(refcon);
    BoxBlockChains& chains = info->chains;
    if (chains.count < 1 || chains.count > kMaxBoxChains || i < 0) return A_Err_NONE;
    // Every chain finishes block i before its rows are merged, in the same call; the first error
    // skips the rest.
    for (A_long c = 0; c < chains.count; ++c)
        if (A_Err err = chains.kernel(&chains.pass[c], thread_index, i, 0)) return err;
    const A_long height = info->merge.dst->height;
    // The height test cuts the last block short when the height is not a multiple of
    // kBoxBlockRows.
    for (A_long y = i * kBoxBlockRows; y < height && y < (i + 1) * kBoxBlockRows; ++y)
        if (A_Err err = RGB2A_32(&info->merge, thread_index, y, 0)) return err;
    return A_Err_NONE;
}

int BoxBlockKernelSetCount() { return 2; }

const BoxBlockKernels& BoxBlockKernelSet(int index) {
    // Any index other than 1 gives the SSE2 set.
    return index == 1 ? kBoxBlocksAvx2 : kBoxBlocksSse2;
}

bool BoxBlockKernelsRunHere(const BoxBlockKernels& set) {
    // The set is recognised by its rows function, so a copy of the AVX2 record is also checked
    // against the processor.
    if (set.rows == kBoxBlocksAvx2.rows) return ProcessorRunsAvx2();
    return true;
}

const BoxBlockKernels& WidestBoxBlockKernels() {
    return ProcessorRunsAvx2() ? kBoxBlocksAvx2 : kBoxBlocksSse2;
}
