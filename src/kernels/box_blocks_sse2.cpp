// The block passes on SSE2, which every x86-64 processor has: four runs of
// one channel, or one pixel's four channels, per register.
#include "kernels/box_lanes_sse2.h"
#include "kernels/box_block_passes.h"

namespace {

A_Err SseRows(void* refcon, A_long, A_long i, A_long) {
    ChannelRowsBlock<SseChannel>(*static_cast<const BoxBlockInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err SseColumns(void* refcon, A_long, A_long i, A_long) {
    ChannelColumnsBlock<SseChannel>(*static_cast<const BoxBlockInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err SseRgbaRows(void* refcon, A_long, A_long i, A_long) {
    PixelRowsBlock<SsePixel, SsePixel>(*static_cast<const BoxBlurInfo*>(refcon), i);
    return A_Err_NONE;
}
A_Err SseRgbaColumns(void* refcon, A_long, A_long i, A_long) {
    PixelColumnsBlock<SsePixel, SsePixel>(*static_cast<const BoxBlurInfo*>(refcon), i);
    return A_Err_NONE;
}

}  // namespace

extern const BoxBlockKernels kBoxBlocksSse2 = {"SSE2", SseRows, SseColumns, SseRgbaRows,
                                               SseRgbaColumns};
