// Kernel throughput over a full HD float frame, run the way the plug-in runs
// them: through the stand-in host's iterate suites, on one thread and on all.
// Every benchmark reports pixels per second (items_per_second).
//
//   velmora_bench --benchmark_filter=Box          the box passes
//   arguments: /radius/threads (threads 0 = every core)
//   velmora_bench --benchmark_filter=BoxBlock     the block passes, /set/radius/threads
//   velmora_bench --benchmark_filter=Vertical     a vertical pass in place and
//   between two worlds, at 540 to 2160 rows, on huge and on 4 KiB pages
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "standin/host.h"
#include "standin/iterate.h"
#include "kernels/kernels.h"
#include "standin/worlds.h"

namespace {

constexpr A_long kWidth = 1920;
constexpr A_long kHeight = 1080;

// A host with two float frames and one 8-bit frame, filled once.
struct Frames {
    Frames() {
        Allocate(PF_PixelFormat_ARGB128, &src);
        Allocate(PF_PixelFormat_ARGB128, &dst);
        Allocate(PF_PixelFormat_ARGB32, &bytes);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(-0.1f, 1.3f);
        for (A_long y = 0; y < kHeight; ++y) {
            PF_PixelFloat* f = reinterpret_cast<PF_PixelFloat*>(reinterpret_cast<char*>(src.data) +
                                                                y * src.rowbytes);
            PF_Pixel* b =
                reinterpret_cast<PF_Pixel*>(reinterpret_cast<char*>(bytes.data) + y * bytes.rowbytes);
            for (A_long x = 0; x < kWidth; ++x) {
                f[x] = {value(rng), value(rng), value(rng), value(rng)};
                b[x] = {static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng()),
                        static_cast<A_u_char>(rng()), static_cast<A_u_char>(rng())};
            }
        }
    }
    ~Frames() {
        host.Worlds().Release(&src);
        host.Worlds().Release(&dst);
        host.Worlds().Release(&bytes);
    }
    void Allocate(PF_PixelFormat format, PF_EffectWorld* world) {
        if (host.Worlds().Allocate(kWidth, kHeight, format, standin::Resource::PFWorld, world) !=
            PF_Err_NONE)
            std::abort();
    }

    standin::Host host;
    PF_EffectWorld src{}, dst{}, bytes{};
};

Frames& Shared() {
    static Frames frames;
    return frames;
}

void Finish(benchmark::State& state, A_Err err) {
    if (err != A_Err_NONE) state.SkipWithError("iterate failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}

// ------------------------------------------------------------ box passes
template <GenericKernel Fn, bool Horizontal>
void BM_Box(benchmark::State& state) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(1)));
    BoxBlurInfo info{};
    info.radius = static_cast<A_long>(state.range(0));
    info.src = &f.src;
    info.dst = &f.dst;
    info.mirrorEdges = true;
    info.readAlpha = true;
    info.writeAlpha = false;
    A_Err err = A_Err_NONE;
    for (auto _ : state) err |= f.host.Iterate().Generic(Horizontal ? kHeight : kWidth, &info, Fn);
    Finish(state, err);
}

void BoxArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"radius", "threads"});
    for (int threads : {1, 0})
        for (int radius : {1, 10, 100, 1000}) b->Args({radius, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Box, BoxW, true)->Name("BoxW")->Apply(BoxArgs);
BENCHMARK_TEMPLATE(BM_Box, BoxH, false)->Name("BoxH")->Apply(BoxArgs);
BENCHMARK_TEMPLATE(BM_Box, Box_W_RGBA_32, true)->Name("Box_W_RGBA_32")->Apply(BoxArgs);
BENCHMARK_TEMPLATE(BM_Box, Box_H_RGBA_32, false)->Name("Box_H_RGBA_32")->Apply(BoxArgs);

// ------------------------------------------------------------ box passes in blocks
// The block kernels as the blur stages hand them to the host: /set (0 SSE2,
// 1 AVX2)/radius/threads. Single-channel passes run on planes of floats laid
// in the frames' memory, as the matte's do; four-channel ones between two
// worlds, as the background's. MatteChains: one pass of the matte's three
// radii (12, 25, 50) advancing together, as one host iteration.
template <bool Vertical, bool Pixels>
void BM_Block(benchmark::State& state) {
    const BoxBlockKernels& set = BoxBlockKernelSet(static_cast<int>(state.range(0)));
    if (!BoxBlockKernelsRunHere(set)) {
        state.SkipWithError("this processor does not run the set");
        return;
    }
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(2)));
    const A_long blocks = Vertical ? BoxBlocks(kWidth, kBoxBlockColumns)
                                   : BoxBlocks(kHeight, kBoxBlockRows);
    BoxBlurInfo info{};
    info.radius = static_cast<A_long>(state.range(1));
    info.src = &f.src;
    info.dst = &f.dst;
    BoxBlockInfo block{};
    block.radius = info.radius;
    block.width = kWidth;
    block.height = kHeight;
    block.src = FloatPlane(reinterpret_cast<float*>(f.src.data), kWidth);
    block.dst = FloatPlane(reinterpret_cast<float*>(f.dst.data), kWidth);
    block.mirrorEdges = 1;
    void* refcon = Pixels ? static_cast<void*>(&info) : static_cast<void*>(&block);
    const GenericKernel fn = Pixels ? (Vertical ? set.rgbaColumns : set.rgbaRows)
                                    : (Vertical ? set.columns : set.rows);
    A_Err err = A_Err_NONE;
    for (auto _ : state) err |= f.host.Iterate().Generic(blocks, refcon, fn);
    Finish(state, err);
}

template <bool Vertical>
void BM_MatteChains(benchmark::State& state) {
    const BoxBlockKernels& set = BoxBlockKernelSet(static_cast<int>(state.range(0)));
    if (!BoxBlockKernelsRunHere(set)) {
        state.SkipWithError("this processor does not run the set");
        return;
    }
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(1)));
    BoxBlockChains chains{};
    chains.kernel = Vertical ? set.columns : set.rows;
    chains.count = 3;
    const A_long radii[] = {12, 25, 50};
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(kWidth) * kHeight;
    for (int i = 0; i < 3; ++i) {
        BoxBlockInfo& b = chains.pass[i];
        b.radius = radii[i];
        b.width = kWidth;
        b.height = kHeight;
        b.src = FloatPlane(reinterpret_cast<float*>(f.src.data) + i * plane, kWidth);
        b.dst = FloatPlane(reinterpret_cast<float*>(f.dst.data) + i * plane, kWidth);
        b.mirrorEdges = 1;
    }
    const A_long blocks = Vertical ? BoxBlocks(kWidth, kBoxBlockColumns)
                                   : BoxBlocks(kHeight, kBoxBlockRows);
    A_Err err = A_Err_NONE;
    for (auto _ : state) err |= f.host.Iterate().Generic(blocks * 3, &chains, BoxChains);
    if (err != A_Err_NONE) state.SkipWithError("iterate failed");
    state.SetItemsProcessed(state.iterations() * 3 * static_cast<int64_t>(kWidth) * kHeight);
}

void BlockArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"set", "radius", "threads"});
    for (int set = 0; set < BoxBlockKernelSetCount(); ++set)
        for (int threads : {1, 0})
            for (int radius : {5, 50, 500}) b->Args({set, radius, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void ChainArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"set", "threads"});
    for (int set = 0; set < BoxBlockKernelSetCount(); ++set)
        for (int threads : {1, 0}) b->Args({set, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Block, false, false)->Name("BoxBlock/rows")->Apply(BlockArgs);
BENCHMARK_TEMPLATE(BM_Block, true, false)->Name("BoxBlock/columns")->Apply(BlockArgs);
BENCHMARK_TEMPLATE(BM_Block, false, true)->Name("BoxBlock/rgbaRows")->Apply(BlockArgs);
BENCHMARK_TEMPLATE(BM_Block, true, true)->Name("BoxBlock/rgbaColumns")->Apply(BlockArgs);
BENCHMARK_TEMPLATE(BM_MatteChains, false)->Name("MatteChains/rows")->Apply(ChainArgs);
BENCHMARK_TEMPLATE(BM_MatteChains, true)->Name("MatteChains/columns")->Apply(ChainArgs);

// ------------------------------------------------------------ vertical passes and the address translation
// A vertical pass touches one row, so one page, per sample. Whether a column's
// pages stay translated from one call to the next decides what the pass
// costs: in place (the effect's passes that read alpha and write red of one
// world) a column touches one page a row, between two worlds two. Cases:
// /rows (540, 720, 1080 or 2160, at 16:9 columns), /worlds (1 in place, 2 from
// one into another), /pages (2048: the host's worlds, 2 MiB aligned and
// advised to huge pages, as every pass gets them; 4: the same layout on
// 4 KiB pages, what a machine without transparent huge pages gives them).
struct VerticalFrames {
    VerticalFrames(A_long width, A_long height, bool hugePages) : huge(hugePages) {
        // The host's row layout: padded to 32 bytes, and 32 more.
        const A_long rowbytes =
            (width * static_cast<A_long>(sizeof(PF_PixelFloat)) + 31) / 32 * 32 + 32;
        for (PF_EffectWorld* w : {&a, &b}) {
            if (huge) {
                if (host.Worlds().Allocate(width, height, PF_PixelFormat_ARGB128,
                                           standin::Resource::PFWorld, w) != PF_Err_NONE)
                    std::abort();
            } else {
                *w = SmallPageWorld(width, height, rowbytes);
            }
            for (A_long y = 0; y < height; ++y) {
                PF_PixelFloat* row = reinterpret_cast<PF_PixelFloat*>(
                    reinterpret_cast<char*>(w->data) + y * w->rowbytes);
                for (A_long x = 0; x < width; ++x)
                    row[x] = {0.25f + 0.5f * ((x ^ y) & 1), 0.5f, 0.25f, 0.75f};
            }
        }
    }
    ~VerticalFrames() {
        for (PF_EffectWorld* w : {&a, &b}) {
            if (huge) {
                host.Worlds().Release(w);
            } else {
#if defined(__linux__)
                munmap(w->data, static_cast<size_t>(w->rowbytes) * static_cast<size_t>(w->height));
#endif
            }
        }
    }
    static PF_EffectWorld SmallPageWorld(A_long width, A_long height, A_long rowbytes) {
        PF_EffectWorld w{};
#if defined(__linux__)
        const size_t bytes = static_cast<size_t>(rowbytes) * static_cast<size_t>(height);
        void* memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) std::abort();
        madvise(memory, bytes, MADV_NOHUGEPAGE);
        w.data = static_cast<PF_PixelPtr>(memory);
#else
        std::abort();
#endif
        w.rowbytes = rowbytes;
        w.width = width;
        w.height = height;
        return w;
    }

    bool huge;
    standin::Host host;
    PF_EffectWorld a{}, b{};
};

template <GenericKernel Fn>
void BM_Vertical(benchmark::State& state) {
    const A_long height = static_cast<A_long>(state.range(0));
    const A_long width = height / 9 * 16;
    VerticalFrames f(width, height, state.range(2) != 4);
    f.host.Iterate().SetThreads(1);
    BoxBlurInfo info{};
    info.radius = 25;
    info.src = &f.a;
    info.dst = state.range(1) == 1 ? &f.a : &f.b;
    info.mirrorEdges = true;
    info.readAlpha = true;
    info.writeAlpha = false;
    A_Err err = A_Err_NONE;
    for (auto _ : state) err |= f.host.Iterate().Generic(width, &info, Fn);
    if (err != A_Err_NONE) state.SkipWithError("iterate failed");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
}

void VerticalArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "worlds", "pages"});
    for (int rows : {540, 720, 1080, 2160})
        for (int worlds : {1, 2})
            for (int pages : {2048, 4}) b->Args({rows, worlds, pages});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Vertical, BoxH)->Name("Vertical/BoxH")->Apply(VerticalArgs);

// ------------------------------------------------------------ pixel kernels
void RunPixels(benchmark::State& state, PF_IteratePixelFloatFunc fn, void* refcon) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    PF_Err err = PF_Err_NONE;
    for (auto _ : state)
        err |= f.host.Iterate().Float(nullptr, 0, 0, &f.src, nullptr, refcon, fn, &f.dst);
    Finish(state, err);
}

void BM_Gamma32(benchmark::State& state) {
    ToneInfo tone{};
    tone.applyGamma = true;
    tone.gamma = 2.222222;
    tone.gain = 1.0;
    RunPixels(state, Gamma32, &tone);
}

// On a frame of byte values, as the layers of an 8-bit project are.
void BM_Gamma32Table(benchmark::State& state) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    BoxBlurInfo convert{};
    convert.src = &f.bytes;
    convert.dst = &f.dst;
    PF_Err err = f.host.Iterate().Generic(kHeight, &convert, Iterate8_to_32);
    GammaTableInfo table;
    FillGammaTable(ToneInfo{1, 2.222222, 1.0, 0.0}, &table);
    for (auto _ : state)
        err |= f.host.Iterate().Float(nullptr, 0, 0, &f.dst, nullptr, &table, Gamma32Table, &f.src);
    Finish(state, err);
}

void BM_Delegate(benchmark::State& state, double tint) {
    TintInfo info{};
    info.tint = tint;
    RunPixels(state, Delegate, &info);
}

// ------------------------------------------------------------ depth conversion
void BM_Convert(benchmark::State& state, bool toFloat) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    BoxBlurInfo info{};
    info.src = toFloat ? &f.bytes : &f.src;
    info.dst = toFloat ? &f.dst : &f.bytes;
    A_Err err = A_Err_NONE;
    for (auto _ : state)
        err |= f.host.Iterate().Generic(kHeight, &info, toFloat ? Iterate8_to_32 : Iterate32_to_8);
    Finish(state, err);
}

// The closing gamma of an 8-bit frame worked in linear light, and the way
// to bytes, on a composite's values (the frame's, clamped to [0, 1]): as two
// passes, and as the one pass with the thresholds.
void BM_Closing(benchmark::State& state, bool fused) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    PF_EffectWorld composite{};
    f.Allocate(PF_PixelFormat_ARGB128, &composite);
    const auto clamped = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    for (A_long y = 0; y < kHeight; ++y) {
        const auto* s = reinterpret_cast<const PF_PixelFloat*>(reinterpret_cast<char*>(f.src.data) +
                                                               y * f.src.rowbytes);
        auto* d = reinterpret_cast<PF_PixelFloat*>(reinterpret_cast<char*>(composite.data) +
                                                   y * composite.rowbytes);
        for (A_long x = 0; x < kWidth; ++x)
            d[x] = {clamped(s[x].alpha), clamped(s[x].red), clamped(s[x].green), clamped(s[x].blue)};
    }
    ToneInfo tone{1, 0.45454545, 1.0, 0.0};
    A_Err err = A_Err_NONE;
    for (auto _ : state) {
        if (fused) {
            GammaBytesInfo bytes;
            FillGammaBytes(tone, &bytes);
            bytes.src = &composite;
            bytes.dst = &f.bytes;
            err |= f.host.Iterate().Generic(kHeight, &bytes, Gamma32To8);
        } else {
            err |= f.host.Iterate().Float(nullptr, 0, 0, &composite, nullptr, &tone, Gamma32, &f.dst);
            BoxBlurInfo info{};
            info.src = &f.dst;
            info.dst = &f.bytes;
            err |= f.host.Iterate().Generic(kHeight, &info, Iterate32_to_8);
        }
    }
    f.host.Worlds().Release(&composite);
    Finish(state, err);
}

// ------------------------------------------------------------ the engines against the floor
// The floor every pass pays at least: one bare in-place read-and-write pass
// over the frame on the host's threads, in the host's own blocks, as
// `velmora bench` costs a pass. Beside it the cheapest real kernel of each
// calling convention over the same frame, so that what the engine adds per
// call shows as the difference: MaxAlpha32 once per pixel through the float
// iteration, RGB2A_32 (a matte picked, one load and store a pixel) once per
// row through the generic one.
void BM_BarePass(benchmark::State& state) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    PF_Err err = PF_Err_NONE;
    for (auto _ : state) {
        err |= f.host.Iterate().ForBlocks(
            kHeight, [&](A_long begin, A_long end, int, const std::atomic<bool>&) {
                for (A_long y = begin; y < end; ++y) {
                    float* p = reinterpret_cast<float*>(reinterpret_cast<char*>(f.dst.data) +
                                                        y * f.dst.rowbytes);
                    for (A_long i = 0; i < kWidth * 4; ++i) p[i] = p[i] * 0.999f + 0.001f;
                }
                return PF_Err_NONE;
            });
    }
    Finish(state, err);
}

void BM_MaxAlpha32(benchmark::State& state) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    PF_Err err = PF_Err_NONE;
    for (auto _ : state)
        err |= f.host.Iterate().Float(nullptr, 0, 0, nullptr, nullptr, nullptr, MaxAlpha32, &f.dst);
    Finish(state, err);
}

void BM_MergeMatte32(benchmark::State& state) {
    Frames& f = Shared();
    f.host.Iterate().SetThreads(static_cast<int>(state.range(0)));
    BoxBlurInfo info{};
    info.src = &f.dst;
    info.dst = &f.dst;
    info.channel = 1;
    A_Err err = A_Err_NONE;
    for (auto _ : state) err |= f.host.Iterate().Generic(kHeight, &info, RGB2A_32);
    Finish(state, err);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads"})->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BarePass)->Name("BarePass")->Apply(ThreadArgs);
BENCHMARK(BM_MaxAlpha32)->Name("MaxAlpha32")->Apply(ThreadArgs);
BENCHMARK(BM_MergeMatte32)->Name("RGB2A_32")->Apply(ThreadArgs);
BENCHMARK(BM_Gamma32)->Name("Gamma32")->Apply(ThreadArgs);
BENCHMARK(BM_Gamma32Table)->Name("Gamma32Table/bytes")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Delegate, saturate, 0.5)->Name("Delegate/tint:+0.5")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Delegate, toward_grey, -0.5)->Name("Delegate/tint:-0.5")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Convert, Iterate8_to_32, true)->Name("Iterate8_to_32")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Convert, Iterate32_to_8, false)->Name("Iterate32_to_8")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Closing, two_passes, false)
    ->Name("Closing/Gamma32+Iterate32_to_8")
    ->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Closing, one_pass, true)->Name("Closing/Gamma32To8")->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();
