// The pixel kernels: small stateless functions the host's iterate suites call
// over a whole buffer. Two calling conventions:
//   pixel kernel   (refcon, x, y, in, out) -> PF_Err, through "PF iterateFloat Suite" 1;
//                  with no source world, in and out are the same destination pixel;
//   generic kernel (refcon, thread index, i, iterations) -> A_Err, through
//                  "AEGP Iterate Suite" 1; i is a row (horizontal kernels) or a
//                  column (vertical kernels); the refcon is a BoxBlurInfo.
// Kernels read only their records and the pixels they are given, write only
// their own pixel, row or column, allocate nothing and call nothing. Each is
// named for what it does, in words run together, with 32 when it works on
// float pixels (Gamma32, Box_W_RGBA_32, Iterate8_to_32).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"

// The two calling conventions as function types; the plug-in's own, since the
// host's headers spell them out only in the iterate suites' declarations.
typedef PF_Err (*PixelKernel)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                              PF_PixelFloat* out);
typedef A_Err (*GenericKernel)(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Refcon of every generic kernel. Callers clear the whole record first.
struct BoxBlurInfo {
    A_long radius;  // half-width r: a pass averages 2r + 1 samples
    A_long width;   // size of the blur stage's buffers (no kernel reads these)
    A_long height;
    PF_EffectWorld* src;    // world read
    PF_EffectWorld* dst;    // world written
    A_Boolean mirrorEdges;  // single-channel passes: fold samples beyond the run back in; else 0
    A_Boolean writeAlpha;   // single-channel passes: write alpha; else red
    A_Boolean readAlpha;    // single-channel passes: read alpha; else red
    A_long channel;         // BoxW: 0 = by writeAlpha, 1..3 = red, green, blue;
                            // RGB2A_32: channel that becomes alpha, 0 = the average
};

// Refcon of the tone kernels.
struct ToneInfo {
    A_Boolean applyGamma;  // apply the power step
    double gamma;          // exponent
    double gain;           // multiplier
    double amount;         // mix amount (bias kernels only)
};

// Refcon of Delegate; only tint is read.
struct TintInfo {
    double tint;  // Tint / Saturation value / 100
    double debugLeft;
    double debugTop;
    double debugRight;
    double debugBottom;
};

// ---------------------------------------------------------------- depth conversion and matte
A_Err Iterate8_to_32(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_Err Iterate32_to_8(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_Err RGB2A_32(void* refcon, A_long thread_index, A_long i, A_long iterations);
PF_Err MultBG(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err Clamp32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err ViewMatte32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err RemoveAlpha32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err MaxAlpha32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// ---------------------------------------------------------------- box blur
A_Err BoxW(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_Err BoxH(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_Err Box_W_RGBA_32(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_Err Box_H_RGBA_32(void* refcon, A_long thread_index, A_long i, A_long iterations);
A_long mirrored_repeat(A_long index, A_long n);
float SampleLegalPixW32(A_long x, A_long y, const PF_EffectWorld* world, A_Boolean mirrorEdges,
                        A_Boolean readAlpha);
float SampleLegalPixH32(A_long x, A_long y, const PF_EffectWorld* world, A_Boolean mirrorEdges,
                        A_Boolean readAlpha);
PF_PixelFloat SampleLegalPix_W_RGBA_32(A_long x, A_long y, const PF_EffectWorld* world);
PF_PixelFloat SampleLegalPix_H_RGBA_32(A_long x, A_long y, const PF_EffectWorld* world);

// ---------------------------------------------------------------- box blur in blocks
// The same passes, many runs per call: the horizontal block kernels take
// kBoxBlockRows rows (i = block of rows), the vertical ones kBoxBlockColumns
// columns (i = block of columns) and walk down the rows with a row of running
// sums. Every run keeps its own sum, fed the same samples in the same order
// with the same single-precision operations, so every output equals the
// per-run kernels' bit for bit; the runs of a block only share the loads.
constexpr A_long kBoxBlockRows = 16;
constexpr A_long kBoxBlockColumns = 32;

// The number of blocks that covers `runs` rows or columns.
inline A_long BoxBlocks(A_long runs, A_long perBlock) {
    return runs <= 0 ? 0 : (runs + perBlock - 1) / perBlock;
}

// One channel of float samples laid out in rows: a channel of a float world,
// or a plane of floats. Sample (x, y) is at origin + x * step + y * rowbytes.
struct SampleGrid {
    char* origin;
    std::ptrdiff_t step;
    std::ptrdiff_t rowbytes;
};

// Refcon of the single-channel block kernels. Callers clear it first.
struct BoxBlockInfo {
    A_long radius;          // half-width r, as in BoxBlurInfo
    A_long width;           // samples per row of both grids
    A_long height;          // rows of both grids
    SampleGrid src;         // read, clamped to [0, 1] sample by sample
    SampleGrid dst;         // written, nothing else
    A_Boolean mirrorEdges;  // fold samples beyond the run back in; else they are 0
};

// Refcon of BoxChains: up to four single-channel passes that do not depend
// on each other, run as one iteration of the host. Iteration i does block
// i / count of pass i % count, so that one thread's iterations take the same
// rows or columns of each pass in turn.
constexpr int kMaxBoxChains = 4;
struct BoxBlockChains {
    GenericKernel kernel;  // the rows or columns block kernel of every pass
    A_long count;          // passes, 1 .. kMaxBoxChains
    BoxBlockInfo pass[kMaxBoxChains];
};
A_Err BoxChains(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Refcon of MatteRows: the matte's last horizontal passes and its merge in
// one iteration per block of rows. Iteration i runs block i of rows of every
// pass of `chains` in turn (chains.kernel a rows block kernel), then
// RGB2A_32 with `merge` over the same rows, which those passes have just
// written.
struct MatteRowsInfo {
    BoxBlockChains chains;
    BoxBlurInfo merge;
};
A_Err MatteRows(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Channel 0..3 (alpha, red, green, blue) of a float world.
SampleGrid WorldChannel(const PF_EffectWorld* world, int channel);
// A plane of `width` floats a row starting at `origin`.
SampleGrid FloatPlane(float* origin, A_long width);
// The block record doing what `info` asks of BoxW (vertical false) or BoxH
// (vertical true); false when BoxW's channel writes nothing.
bool BoxBlockFromInfo(const BoxBlurInfo& info, bool vertical, BoxBlockInfo* block);

// The block kernels of one instruction set. rows and columns take a
// BoxBlockInfo; rgbaRows and rgbaColumns a BoxBlurInfo, as the four-channel
// per-run kernels do.
struct BoxBlockKernels {
    const char* name;
    GenericKernel rows;
    GenericKernel columns;
    GenericKernel rgbaRows;
    GenericKernel rgbaColumns;
};
// Every set built in, narrowest first: 0 is SSE2, which every x86-64
// processor has, 1 is AVX2.
int BoxBlockKernelSetCount();
const BoxBlockKernels& BoxBlockKernelSet(int index);
// Whether this processor (and its system) runs a set.
bool BoxBlockKernelsRunHere(const BoxBlockKernels& set);
// The widest set this processor runs.
const BoxBlockKernels& WidestBoxBlockKernels();

// ---------------------------------------------------------------- tone
PF_Err Gamma32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
// Gamma32 for layers that came from 8-bit pixels: the power of each of the
// 256 values a byte becomes is taken once, into the table, and looked up for
// every channel that holds one of them to the bit; any other value is raised
// as Gamma32 raises it. So every pixel is Gamma32's, at a fraction of the
// cost where the layers are 8-bit.
struct GammaTableInfo {
    ToneInfo tone;
    float power[256];   // FillGammaTable: byte b's value raised to the exponent
    float colour[256];  // what Gamma32 makes of byte b's value in a colour channel
    float alpha[256];   // and in alpha
};
void FillGammaTable(const ToneInfo& tone, GammaTableInfo* table);
PF_Err Gamma32Table(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
// Gamma32Table a row per call of the generic iterate, without a call per
// pixel: row i of src into row i of dst (which may be src), `width` pixels.
struct GammaTableRowsInfo {
    const PF_EffectWorld* src;
    PF_EffectWorld* dst;
    A_long width;
    GammaTableInfo table;
};
A_Err Gamma32TableRows(void* refcon, A_long thread_index, A_long i, A_long iterations);
// Gamma32 then Iterate32_to_8, for frames worked in linear light that end in
// 8 bits, where only the byte each channel ends as is kept. The byte only
// grows with the channel's value in [0, 1], so the floats at which each byte
// starts (its threshold, found once with the same power) tell it without the
// power: a value's bits above the lowest 16 pick its bucket, and the bucket
// holds the threshold nearest to it. A value within kGammaByteGuard floats
// of a threshold, outside [0, 1], or any value when the table could not be
// laid, is raised and converted as the two kernels do, so every byte is
// theirs as long as the power is off by less than about a hundred units in
// the last place (the C libraries' powf is off by one at most).
constexpr int kGammaByteBuckets = 4096;
constexpr std::int32_t kGammaByteGuard = 64;
struct GammaBytesInfo {
    const PF_EffectWorld* src;   // float
    PF_EffectWorld* dst;         // 8-bit, its size is the iteration's
    ToneInfo tone;               // as Gamma32 takes it
    A_Boolean tableUsable;       // FillGammaBytes laid the table
    A_u_char topByte;            // the byte of 1
    std::uint32_t lowestBucket;  // bits >> 16 of the values bucket 0 holds; lower values share it
    std::uint32_t threshold[kGammaByteBuckets];  // the bits of the threshold nearest the bucket
    A_u_char below[kGammaByteBuckets];           // the byte of the values below that threshold
};
void FillGammaBytes(const ToneInfo& tone, GammaBytesInfo* info);
A_Err Gamma32To8(void* refcon, A_long thread_index, A_long i, A_long iterations);
PF_Err Bias32(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err Bias32Matte(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);

// ---------------------------------------------------------------- tint and saturation
struct HSL {
    float h, s, l;
};
struct RGB {
    float r, g, b;
};
HSL rgb2hsl(float r, float g, float b);
RGB hsl2rgb(float h, float s, float l);
float hue2rgb(float p, float q, float t);
PF_Err Delegate(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out);
