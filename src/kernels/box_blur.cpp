// Separable box passes with a running sum.
//
// A run (one row or one column) is read as a sequence of "streams": stretches
// of consecutive indices whose samples lie at a constant byte step from each
// other. Inside the run that step is the pixel step; a folded stretch walks
// the run forwards or backwards; a stretch beyond the edge without folding
// reads a zero. Each stream is located once (the only place the folding
// division happens, and only for out-of-range indices) and then walked with
// plain pointer increments, so the sliding loop costs the same for every
// radius. The arithmetic is the same single-precision sequence the sample
// functions describe, sample by sample, which keeps every output bit-identical
// to evaluating the window rules directly. Every lane of the four-channel
// passes is independent and sees the same operation order, so the loops can be
// vectorised without changing a bit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/kernels.h"
#include "kernels/value_rules.h"

using velmora_kernels::Clamp01;
using velmora_kernels::RowOf;

namespace {

// Indices along a run; 64-bit so that p + r + 1 cannot overflow for any radius.
typedef long long Index;

constexpr std::ptrdiff_t kPixelBytes = sizeof(PF_PixelFloat);
constexpr Index kEndless = std::numeric_limits<Index>::max();

Index Fold(Index k, Index n) {
    const Index period = 2 * n;
    const Index j = ((k % period) + period) % period;
    return j < n ? j : period - 1 - j;
}

// Position 0 of one run of a world, already offset to the channel that is read.
struct Run {
    const char* base;
    std::ptrdiff_t stride;  // bytes between neighbouring positions
    Index n;
    bool fold;         // out-of-range indices fold back in; else they read `zero`
    const char* zero;  // a zero sample, for runs that do not fold
};

// Consecutive indices starting at one index, as long as they keep one step.
struct Stream {
    const char* ptr;
    std::ptrdiff_t step;
    Index left;  // samples until the step changes
};

// Cache hints. They never fault and never change a result, so the addresses
// may lie anywhere; they are formed as integers for that reason.
inline void Prefetch(std::uintptr_t address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(reinterpret_cast<const void*>(address), 0);
#elif defined(_M_X64)
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#endif
}
inline void PrefetchForWrite(std::uintptr_t address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
#elif defined(_M_X64)
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
#endif
}

// How far ahead, in samples, the streams are prefetched. Vertical runs step
// a whole row per sample, beyond what hardware prefetchers follow, and the
// first window is a chain of dependent additions that would otherwise wait
// on memory sample by sample.
constexpr std::ptrdiff_t kAhead = 16;

inline std::uintptr_t Ahead(const char* p, std::ptrdiff_t step) {
    return reinterpret_cast<std::uintptr_t>(p) + kAhead * step;
}

Stream StreamAt(const Run& run, Index k) {
    if (k >= 0 && k < run.n) return {run.base + k * run.stride, run.stride, run.n - k};
    if (!run.fold) return {run.zero, 0, k < 0 ? -k : kEndless};
    const Index period = 2 * run.n;
    const Index j = ((k % period) + period) % period;
    if (j < run.n) return {run.base + j * run.stride, run.stride, run.n - j};
    // The second half of a period runs back from the far edge to position 0.
    return {run.base + (period - 1 - j) * run.stride, -run.stride, period - j};
}

// One clamped channel.
struct ChannelLane {
    typedef float Sum;
    static Sum Zero() { return 0.0f; }
    static Sum Load(const char* p) { return Clamp01(*reinterpret_cast<const float*>(p)); }
    static Sum Add(Sum a, Sum b) { return a + b; }
    static Sum Sub(Sum a, Sum b) { return a - b; }
    static void Store(char* p, Sum sum, float norm) { *reinterpret_cast<float*>(p) = sum * norm; }
};

// A whole pixel, four independent lanes in memory order; only alpha is clamped,
// and only on output. With SSE the four lanes are one register: each lane
// still sees exactly the scalar single-precision sequence.
#if defined(__SSE__) || defined(_M_X64)
struct PixelLane {
    typedef __m128 Sum;
    static Sum Zero() { return _mm_setzero_ps(); }
    static Sum Load(const char* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
    static Sum Add(Sum x, Sum y) { return _mm_add_ps(x, y); }
    static Sum Sub(Sum x, Sum y) { return _mm_sub_ps(x, y); }
    static void Store(char* p, Sum sum, float norm) {
        const __m128 v = _mm_mul_ps(sum, _mm_set1_ps(norm));
        // The scalar min/max touch lane 0 (alpha) only; the others pass through.
        const __m128 clamped = _mm_max_ss(_mm_min_ss(v, _mm_set_ss(1.0f)), _mm_setzero_ps());
        _mm_storeu_ps(reinterpret_cast<float*>(p), clamped);
    }
};
#else
struct PixelLane {
    struct Sum {
        float a, r, g, b;
    };
    static Sum Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static Sum Load(const char* p) {
        const PF_PixelFloat* px = reinterpret_cast<const PF_PixelFloat*>(p);
        return {px->alpha, px->red, px->green, px->blue};
    }
    static Sum Add(Sum x, Sum y) { return {x.a + y.a, x.r + y.r, x.g + y.g, x.b + y.b}; }
    static Sum Sub(Sum x, Sum y) { return {x.a - y.a, x.r - y.r, x.g - y.g, x.b - y.b}; }
    static void Store(char* p, Sum sum, float norm) {
        PF_PixelFloat* px = reinterpret_cast<PF_PixelFloat*>(p);
        px->alpha = Clamp01(sum.a * norm);
        px->red = sum.r * norm;
        px->green = sum.g * norm;
        px->blue = sum.b * norm;
    }
};
#endif

template <class Lane>
void BoxPass(const Run& run, Index r, char* out, std::ptrdiff_t outStride) {
    typedef typename Lane::Sum Sum;

    // First window, k = -r .. r in order.
    Sum sum = Lane::Zero();
    Index k = -r;
    Index count = 2 * r + 1;
    while (count > 0) {
        Stream s = StreamAt(run, k);
        const Index m = std::min(count, s.left);
        for (Index t = 0; t < m; ++t) {
            Prefetch(Ahead(s.ptr, s.step));
            sum = Lane::Add(sum, Lane::Load(s.ptr));
            s.ptr += s.step;
        }
        k += m;
        count -= m;
    }

    const float norm =
        static_cast<float>(1.0 / (2.0 * static_cast<double>(static_cast<float>(r)) + 1.0));

    // Slide: at position p the sample p + r + 1 enters and p - r leaves.
    Stream enter = StreamAt(run, r + 1);
    Stream leave = StreamAt(run, -r);
    Index p = 0;
    while (p < run.n) {
        const Index m = std::min(run.n - p, std::min(enter.left, leave.left));
        const char* e = enter.ptr;
        const char* l = leave.ptr;
        for (Index t = 0; t < m; ++t) {
            Prefetch(Ahead(e, enter.step));
            PrefetchForWrite(Ahead(out, outStride));
            Lane::Store(out, sum, norm);
            sum = Lane::Sub(Lane::Add(sum, Lane::Load(e)), Lane::Load(l));
            e += enter.step;
            l += leave.step;
            out += outStride;
        }
        p += m;
        enter.ptr = e;
        enter.left -= m;
        leave.ptr = l;
        leave.left -= m;
        if (p < run.n) {
            if (enter.left == 0) enter = StreamAt(run, p + r + 1);
            if (leave.left == 0) leave = StreamAt(run, p - r);
        }
    }
}

// Byte offset of a channel inside a float pixel: alpha, red, green, blue.
std::ptrdiff_t ChannelOffset(int channel) {
    return channel * static_cast<std::ptrdiff_t>(sizeof(float));
}

const PF_PixelFloat* PixelAt(const PF_EffectWorld* world, A_long x, A_long y) {
    return reinterpret_cast<const PF_PixelFloat*>(RowOf(world, y)) + x;
}

}  // namespace

A_long mirrored_repeat(A_long index, A_long n) { return static_cast<A_long>(Fold(index, n)); }

float SampleLegalPixW32(A_long x, A_long y, const PF_EffectWorld* world, A_Boolean mirrorEdges,
                        A_Boolean readAlpha) {
    const A_long n = world->width;
    if (x < 0 || x >= n) {
        if (!mirrorEdges || n <= 0) return 0.0f;
        x = mirrored_repeat(x, n);
    }
    const PF_PixelFloat* px = PixelAt(world, x, y);
    return Clamp01(readAlpha ? px->alpha : px->red);
}

float SampleLegalPixH32(A_long x, A_long y, const PF_EffectWorld* world, A_Boolean mirrorEdges,
                        A_Boolean readAlpha) {
    const A_long n = world->height;
    if (y < 0 || y >= n) {
        if (!mirrorEdges || n <= 0) return 0.0f;
        y = mirrored_repeat(y, n);
    }
    const PF_PixelFloat* px = PixelAt(world, x, y);
    return Clamp01(readAlpha ? px->alpha : px->red);
}

PF_PixelFloat SampleLegalPix_W_RGBA_32(A_long x, A_long y, const PF_EffectWorld* world) {
    const A_long n = world->width;
    if (x < 0 || x >= n) x = mirrored_repeat(x, n);
    return *PixelAt(world, x, y);
}

PF_PixelFloat SampleLegalPix_H_RGBA_32(A_long x, A_long y, const PF_EffectWorld* world) {
    const A_long n = world->height;
    if (y < 0 || y >= n) y = mirrored_repeat(y, n);
    return *PixelAt(world, x, y);
}

A_Err BoxW(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    int written;
    if (info->channel == 0) {
        written = info->writeAlpha ? 0 : 1;
    } else if (info->channel >= 1 && info->channel <= 3) {
        written = info->channel;
    } else {
        return A_Err_NONE;
    }
    const PF_EffectWorld* src = info->src;
    if (src->width <= 0) return A_Err_NONE;
    const float zero = 0.0f;
    const Run run{RowOf(src, i) + ChannelOffset(info->readAlpha ? 0 : 1), kPixelBytes, src->width,
                  info->mirrorEdges != 0, reinterpret_cast<const char*>(&zero)};
    BoxPass<ChannelLane>(run, info->radius, RowOf(info->dst, i) + ChannelOffset(written),
                         kPixelBytes);
    return A_Err_NONE;
}

A_Err BoxH(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_EffectWorld* src = info->src;
    if (src->height <= 0) return A_Err_NONE;
    const float zero = 0.0f;
    const Run run{RowOf(src, 0) + i * kPixelBytes + ChannelOffset(info->readAlpha ? 0 : 1),
                  src->rowbytes, src->height, info->mirrorEdges != 0,
                  reinterpret_cast<const char*>(&zero)};
    BoxPass<ChannelLane>(
        run, info->radius,
        RowOf(info->dst, 0) + i * kPixelBytes + ChannelOffset(info->writeAlpha ? 0 : 1),
        info->dst->rowbytes);
    return A_Err_NONE;
}

A_Err Box_W_RGBA_32(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_EffectWorld* src = info->src;
    if (src->width <= 0) return A_Err_NONE;
    const Run run{RowOf(src, i), kPixelBytes, src->width, true, nullptr};
    BoxPass<PixelLane>(run, info->radius, RowOf(info->dst, i), kPixelBytes);
    return A_Err_NONE;
}

A_Err Box_H_RGBA_32(void* refcon, A_long, A_long i, A_long) {
    const BoxBlurInfo* info = static_cast<const BoxBlurInfo*>(refcon);
    const PF_EffectWorld* src = info->src;
    if (src->height <= 0) return A_Err_NONE;
    const Run run{RowOf(src, 0) + i * kPixelBytes, src->rowbytes, src->height, true, nullptr};
    BoxPass<PixelLane>(run, info->radius, RowOf(info->dst, 0) + i * kPixelBytes, info->dst->rowbytes);
    return A_Err_NONE;
}
