// The box passes run many runs at once, written once for any vector width.
// Private to src/kernels/: each file that includes it compiles it for one
// instruction set (box_blocks_sse2.cpp, box_blocks_avx2.cpp), so everything
// here has internal linkage and no two sets can share a compiled function.
//
// A lane is one run (one row or one column): it gets the samples its per-run
// kernel would read, in the same order, and does the same single-precision
// addition, subtraction and multiplication on them, so its outputs keep their
// bits. What the block shares is the loads: a vertical block walks down the
// rows with a row of running sums, so every row it touches is read as one
// contiguous stretch; a horizontal block loads a square of samples from
// neighbouring rows and transposes it in registers, one row per lane.
//
// A lane type L provides, for vectors of L::kWidth floats:
//   V, Zero, Set1, Add, Sub, Mul, Clamp01 (minimum then maximum, as the
//   scalar rule), Load/Store (contiguous), LoadStrided/StoreStrided (one
//   float every `step` bytes), Transpose (L::kWidth vectors in place).
// A pixel type P provides, for P::kPixels whole float pixels:
//   V, Zero, Set1, Add, Sub, Mul, ClampAlpha (alpha lanes only), and
//   Load/Store of kPixels adjacent pixels (vertical blocks) and
//   LoadRows/StoreRows of one pixel in each of kPixels rows (horizontal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/kernels.h"

namespace {

typedef long long Index;
constexpr Index kEndless = std::numeric_limits<Index>::max();

inline Index MinIndex(Index a, Index b) { return a < b ? a : b; }

// One axis of the runs: n positions `stride` bytes apart, folded or zero beyond.
struct Axis {
    std::ptrdiff_t stride;
    Index n;
    bool fold;
};

// Consecutive indices whose samples lie at one byte step from each other,
// as offsets from position 0 of a run; `zero` stretches read zeros.
struct Stretch {
    std::ptrdiff_t at;
    std::ptrdiff_t step;
    Index left;  // samples until the step changes
    bool zero;
};

// The folding division happens here only, once per stretch.
inline Stretch StretchAt(const Axis& axis, Index k) {
    if (k >= 0 && k < axis.n)
        return {static_cast<std::ptrdiff_t>(k) * axis.stride, axis.stride, axis.n - k, false};
    if (!axis.fold) return {0, 0, k < 0 ? -k : kEndless, true};
    const Index period = 2 * axis.n;
    const Index j = ((k % period) + period) % period;
    if (j < axis.n)
        return {static_cast<std::ptrdiff_t>(j) * axis.stride, axis.stride, axis.n - j, false};
    // The second half of a period runs back from the far edge to position 0.
    return {static_cast<std::ptrdiff_t>(period - 1 - j) * axis.stride, -axis.stride, period - j,
            false};
}

inline void Advance(Stretch& s, Index m) {
    s.at += static_cast<std::ptrdiff_t>(m) * s.step;
    s.left -= m;
}

inline float BoxNorm(A_long r) {
    return static_cast<float>(1.0 / (2.0 * static_cast<double>(static_cast<float>(r)) + 1.0));
}

// Walks the stretches of a running sum over a run: walker.First(s, m) for
// m samples of stretch s of the first window (k = -r .. r in order), then
// walker.Slide(enter, leave, m) for m positions over which neither the
// entering samples' stretch (p + r + 1) nor the leaving ones' (p - r) change.
template <class Walker>
void WalkWindow(const Axis& axis, Index r, Walker& walker) {
    Index k = -r;
    Index count = 2 * r + 1;
    while (count > 0) {
        const Stretch s = StretchAt(axis, k);
        const Index m = MinIndex(count, s.left);
        walker.First(s, m);
        k += m;
        count -= m;
    }
    Stretch enter = StretchAt(axis, r + 1);
    Stretch leave = StretchAt(axis, -r);
    Index p = 0;
    while (p < axis.n) {
        const Index m = MinIndex(axis.n - p, MinIndex(enter.left, leave.left));
        walker.Slide(enter, leave, m);
        p += m;
        Advance(enter, m);
        Advance(leave, m);
        if (p < axis.n) {
            if (enter.left == 0) enter = StretchAt(axis, p + r + 1);
            if (leave.left == 0) leave = StretchAt(axis, p - r);
        }
    }
}

// Cache hints never fault, so the addresses are formed as integers.
inline void PrefetchRead(const char* p, std::ptrdiff_t ahead) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + ahead), 0);
#elif defined(_M_X64)
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
#endif
}
inline void PrefetchWrite(const char* p, std::ptrdiff_t ahead) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + ahead), 1);
#elif defined(_M_X64)
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
#endif
}

// Rows ahead that a vertical walk prefetches: each row is a page of its own.
constexpr std::ptrdiff_t kRowsAhead = 8;

// ------------------------------------------------------------ single channel

template <class L, bool Dense>
inline typename L::V LoadSamples(const char* p, std::ptrdiff_t step) {
    if (Dense) return L::Clamp01(L::Load(reinterpret_cast<const float*>(p)));
    return L::Clamp01(L::LoadStrided(p, step));
}

// The first `count` lanes only, for the last, partial vector of a block.
template <class L>
inline typename L::V LoadSomeSamples(const char* p, std::ptrdiff_t step, int count) {
    alignas(64) float lanes[L::kWidth] = {};
    for (int j = 0; j < count; ++j) lanes[j] = *reinterpret_cast<const float*>(p + j * step);
    return L::Clamp01(L::Load(lanes));
}

template <class L, bool Dense>
inline void StoreSamples(char* p, std::ptrdiff_t step, typename L::V v) {
    if (Dense) {
        L::Store(reinterpret_cast<float*>(p), v);
    } else {
        L::StoreStrided(p, step, v);
    }
}

template <class L>
inline void StoreSomeSamples(char* p, std::ptrdiff_t step, typename L::V v, int count) {
    alignas(64) float lanes[L::kWidth];
    L::Store(lanes, v);
    for (int j = 0; j < count; ++j) *reinterpret_cast<float*>(p + j * step) = lanes[j];
}

// Columns x0 .. x0 + columns - 1, walked down the rows.
template <class L, bool SrcDense, bool DstDense>
struct ChannelColumns {
    typedef typename L::V V;
    static constexpr int W = L::kWidth;
    static_assert(kBoxBlockColumns % W == 0, "whole vectors per block");

    ChannelColumns(const BoxBlockInfo& info, A_long x0, int columns)
        : full(columns / W),
          rest(columns % W),
          sstep(info.src.step),
          dstep(info.dst.step),
          outStep(info.dst.rowbytes),
          src(info.src.origin + static_cast<std::ptrdiff_t>(x0) * sstep),
          out(info.dst.origin + static_cast<std::ptrdiff_t>(x0) * dstep),
          norm(L::Set1(BoxNorm(info.radius))) {
        for (int g = 0; g <= full; ++g) sums[g] = L::Zero();
        for (char& z : zeros) z = 0;
    }

    // Zero stretches read a row of zeros, so that every sample is loaded and
    // clamped as the per-run kernel does it.
    const char* Row(const Stretch& s) const { return s.zero ? zeros : src + s.at; }
    static std::ptrdiff_t Step(const Stretch& s) { return s.zero ? 0 : s.step; }

    void First(const Stretch& s, Index m) {
        const char* row = Row(s);
        const std::ptrdiff_t step = Step(s);
        for (Index t = 0; t < m; ++t, row += step) {
            PrefetchRead(row, kRowsAhead * step);
            for (int g = 0; g < full; ++g)
                sums[g] = L::Add(sums[g], LoadSamples<L, SrcDense>(row + g * W * sstep, sstep));
            if (rest)
                sums[full] =
                    L::Add(sums[full], LoadSomeSamples<L>(row + full * W * sstep, sstep, rest));
        }
    }

    void Slide(const Stretch& enter, const Stretch& leave, Index m) {
        const char* e = Row(enter);
        const char* l = Row(leave);
        const std::ptrdiff_t estep = Step(enter), lstep = Step(leave);
        for (Index t = 0; t < m; ++t) {
            PrefetchRead(e, kRowsAhead * estep);
            PrefetchWrite(out, kRowsAhead * outStep);
            for (int g = 0; g < full; ++g) {
                StoreSamples<L, DstDense>(out + g * W * dstep, dstep, L::Mul(sums[g], norm));
                const V in = LoadSamples<L, SrcDense>(e + g * W * sstep, sstep);
                const V gone = LoadSamples<L, SrcDense>(l + g * W * sstep, sstep);
                sums[g] = L::Sub(L::Add(sums[g], in), gone);
            }
            if (rest) {
                StoreSomeSamples<L>(out + full * W * dstep, dstep, L::Mul(sums[full], norm), rest);
                const V in = LoadSomeSamples<L>(e + full * W * sstep, sstep, rest);
                const V gone = LoadSomeSamples<L>(l + full * W * sstep, sstep, rest);
                sums[full] = L::Sub(L::Add(sums[full], in), gone);
            }
            e += estep;
            l += lstep;
            out += outStep;
        }
    }

    const int full, rest;
    const std::ptrdiff_t sstep, dstep, outStep;
    const char* const src;
    char* out;
    const V norm;
    V sums[kBoxBlockColumns / W + 1];
    alignas(64) char zeros[kBoxBlockColumns * sizeof(PF_PixelFloat)];
};

// Clamped samples of `m` consecutive indices of every row of a block, the
// stretch `s` (at index k) advanced past them: tile[g][t] holds, lane j, the
// sample at index k + t of row g * W + j. A whole vector of indices inside
// one stretch is loaded as a square, one load per row, and transposed.
template <class L, bool Dense>
void FetchColumns(Stretch& s, const Axis& axis, Index& k, int m, const char* const* rows, int vectors,
                  std::ptrdiff_t step, typename L::V (*tile)[L::kWidth]) {
    typedef typename L::V V;
    constexpr int W = L::kWidth;
    int t = 0;
    while (t < m) {
        if (s.left == 0) s = StretchAt(axis, k);
        const int avail = static_cast<int>(MinIndex(m - t, s.left));
        if (s.zero) {
            for (int g = 0; g < vectors; ++g)
                for (int u = t; u < t + avail; ++u) tile[g][u] = L::Zero();
        } else if (avail == W) {
            // A stretch that runs backwards is loaded from its lowest index
            // and read from the top of the square down.
            const std::ptrdiff_t first = s.step > 0 ? s.at : s.at + (W - 1) * s.step;
            for (int g = 0; g < vectors; ++g) {
                V square[W];
                for (int j = 0; j < W; ++j)
                    square[j] = LoadSamples<L, Dense>(rows[g * W + j] + first, step);
                L::Transpose(square);
                if (s.step > 0) {
                    for (int u = 0; u < W; ++u) tile[g][u] = square[u];
                } else {
                    for (int u = 0; u < W; ++u) tile[g][u] = square[W - 1 - u];
                }
            }
        } else {
            for (int u = 0; u < avail; ++u) {
                const std::ptrdiff_t at = s.at + u * s.step;
                for (int g = 0; g < vectors; ++g) {
                    alignas(64) float lanes[W];
                    for (int j = 0; j < W; ++j)
                        lanes[j] = *reinterpret_cast<const float*>(rows[g * W + j] + at);
                    tile[g][t + u] = L::Clamp01(L::Load(lanes));
                }
            }
        }
        Advance(s, avail);
        k += avail;
        t += avail;
    }
}

// `squares` runs of W positions over which the entering samples (from byte
// offset `e` of each row) and the leaving ones (from `l`) stay inside one
// stretch each, forwards or backwards: per vector of rows, a square of each
// is loaded and transposed, W steps of the sums run on them, and the square
// of results is transposed back into the rows (from offset `o`).
template <class L, bool SrcDense, bool DstDense, bool EnterForward, bool LeaveForward>
void SlideSquares(const char* const* rows, char* const* outs, int count, std::ptrdiff_t e,
                  std::ptrdiff_t l, std::ptrdiff_t o, std::ptrdiff_t sstep, std::ptrdiff_t dstep,
                  Index squares, typename L::V norm, typename L::V* sums) {
    typedef typename L::V V;
    constexpr int W = L::kWidth;
    // A backward stretch's square starts at its lowest index.
    const std::ptrdiff_t eFirst = EnterForward ? e : e - (W - 1) * sstep;
    const std::ptrdiff_t lFirst = LeaveForward ? l : l - (W - 1) * sstep;
    const std::ptrdiff_t eMove = (EnterForward ? W : -W) * sstep,
                         lMove = (LeaveForward ? W : -W) * sstep;
    for (int g = 0; g * W < count; ++g) {
        const char* const* in = rows + g * W;
        char* const* out = outs + g * W;
        const int lanes = count - g * W < W ? count - g * W : W;
        V sum = sums[g];
        std::ptrdiff_t ea = eFirst, la = lFirst, oa = o;
        for (Index q = 0; q < squares; ++q) {
            V entering[W], leaving[W], results[W];
            for (int j = 0; j < W; ++j) entering[j] = LoadSamples<L, SrcDense>(in[j] + ea, sstep);
            for (int j = 0; j < W; ++j) leaving[j] = LoadSamples<L, SrcDense>(in[j] + la, sstep);
            L::Transpose(entering);
            L::Transpose(leaving);
            for (int t = 0; t < W; ++t) {
                results[t] = L::Mul(sum, norm);
                sum = L::Sub(L::Add(sum, entering[EnterForward ? t : W - 1 - t]),
                             leaving[LeaveForward ? t : W - 1 - t]);
            }
            L::Transpose(results);
            for (int j = 0; j < lanes; ++j) StoreSamples<L, DstDense>(out[j] + oa, dstep, results[j]);
            ea += eMove;
            la += lMove;
            oa += W * dstep;
        }
        sums[g] = sum;
    }
}

// Rows y0 .. y0 + count - 1, one row per lane.
template <class L, bool SrcDense, bool DstDense>
void ChannelRows(const BoxBlockInfo& info, A_long y0, int count) {
    typedef typename L::V V;
    constexpr int W = L::kWidth;
    static_assert(kBoxBlockRows % W == 0, "whole vectors per block");
    constexpr int kVectors = kBoxBlockRows / W;
    const int vectors = (count + W - 1) / W;
    // Lanes past the last row repeat it; their results are not stored.
    const char* rows[kBoxBlockRows];
    for (int j = 0; j < vectors * W; ++j) {
        const A_long y = y0 + (j < count ? j : count - 1);
        rows[j] = info.src.origin + static_cast<std::ptrdiff_t>(y) * info.src.rowbytes;
    }
    const std::ptrdiff_t sstep = info.src.step, dstep = info.dst.step;
    const Axis axis{sstep, info.width, info.mirrorEdges != 0};
    const Index r = info.radius;
    const Index n = info.width;

    V sums[kVectors];
    for (int g = 0; g < vectors; ++g) sums[g] = L::Zero();
    V in[kVectors][W], gone[kVectors][W];

    // First window, k = -r .. r in order.
    {
        Index k = -r;
        Index left = 2 * r + 1;
        Stretch s = StretchAt(axis, k);
        while (left > 0) {
            const int m = static_cast<int>(MinIndex(W, left));
            FetchColumns<L, SrcDense>(s, axis, k, m, rows, vectors, sstep, in);
            for (int t = 0; t < m; ++t)
                for (int g = 0; g < vectors; ++g) sums[g] = L::Add(sums[g], in[g][t]);
            left -= m;
        }
    }

    char* outs[kBoxBlockRows];
    for (int j = 0; j < count; ++j)
        outs[j] = info.dst.origin + static_cast<std::ptrdiff_t>(y0 + j) * info.dst.rowbytes;

    const V norm = L::Set1(BoxNorm(info.radius));
    Index ke = r + 1, kl = -r;
    Stretch enter = StretchAt(axis, ke);
    Stretch leave = StretchAt(axis, kl);
    for (Index p = 0; p < n;) {
        if (enter.left == 0) enter = StretchAt(axis, ke);
        if (leave.left == 0) leave = StretchAt(axis, kl);
        const Index squares =
            enter.zero || leave.zero ? 0 : MinIndex(n - p, MinIndex(enter.left, leave.left)) / W;
        if (squares > 0) {
            const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(p) * dstep;
            if (enter.step > 0 && leave.step > 0) {
                SlideSquares<L, SrcDense, DstDense, true, true>(rows, outs, count, enter.at, leave.at,
                                                                o, sstep, dstep, squares, norm, sums);
            } else if (enter.step > 0) {
                SlideSquares<L, SrcDense, DstDense, true, false>(
                    rows, outs, count, enter.at, leave.at, o, sstep, dstep, squares, norm, sums);
            } else if (leave.step > 0) {
                SlideSquares<L, SrcDense, DstDense, false, true>(
                    rows, outs, count, enter.at, leave.at, o, sstep, dstep, squares, norm, sums);
            } else {
                SlideSquares<L, SrcDense, DstDense, false, false>(
                    rows, outs, count, enter.at, leave.at, o, sstep, dstep, squares, norm, sums);
            }
            const Index m = squares * W;
            Advance(enter, m);
            Advance(leave, m);
            ke += m;
            kl += m;
            p += m;
            continue;
        }
        // Near a stretch's end, at zero edges and in the last columns: the
        // samples one index at a time where no square fits.
        const int m = static_cast<int>(MinIndex(W, n - p));
        FetchColumns<L, SrcDense>(enter, axis, ke, m, rows, vectors, sstep, in);
        FetchColumns<L, SrcDense>(leave, axis, kl, m, rows, vectors, sstep, gone);
        for (int g = 0; g < vectors; ++g) {
            V results[W];
            for (int t = 0; t < m; ++t) {
                results[t] = L::Mul(sums[g], norm);
                sums[g] = L::Sub(L::Add(sums[g], in[g][t]), gone[g][t]);
            }
            for (int t = m; t < W; ++t) results[t] = L::Zero();
            L::Transpose(results);
            const int lanes = count - g * W < W ? count - g * W : W;
            for (int j = 0; j < lanes; ++j) {
                char* at = outs[g * W + j] + static_cast<std::ptrdiff_t>(p) * dstep;
                if (m == W) {
                    StoreSamples<L, DstDense>(at, dstep, results[j]);
                } else {
                    StoreSomeSamples<L>(at, dstep, results[j], m);
                }
            }
        }
        p += m;
    }
}

template <class L>
void ChannelColumnsBlock(const BoxBlockInfo& info, A_long block) {
    const A_long x0 = block * kBoxBlockColumns;
    if (block < 0 || x0 >= info.width || info.height <= 0) return;
    const int columns =
        static_cast<int>(info.width - x0 < kBoxBlockColumns ? info.width - x0 : kBoxBlockColumns);
    const bool srcDense = info.src.step == sizeof(float), dstDense = info.dst.step == sizeof(float);
    const Axis axis{info.src.rowbytes, info.height, info.mirrorEdges != 0};
    if (srcDense && dstDense) {
        ChannelColumns<L, true, true> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
    } else if (srcDense) {
        ChannelColumns<L, true, false> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
    } else if (dstDense) {
        ChannelColumns<L, false, true> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
    } else {
        ChannelColumns<L, false, false> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
    }
}

template <class L>
void ChannelRowsBlock(const BoxBlockInfo& info, A_long block) {
    const A_long y0 = block * kBoxBlockRows;
    if (block < 0 || y0 >= info.height || info.width <= 0) return;
    const int count =
        static_cast<int>(info.height - y0 < kBoxBlockRows ? info.height - y0 : kBoxBlockRows);
    const bool srcDense = info.src.step == sizeof(float), dstDense = info.dst.step == sizeof(float);
    if (srcDense && dstDense) {
        ChannelRows<L, true, true>(info, y0, count);
    } else if (srcDense) {
        ChannelRows<L, true, false>(info, y0, count);
    } else if (dstDense) {
        ChannelRows<L, false, true>(info, y0, count);
    } else {
        ChannelRows<L, false, false>(info, y0, count);
    }
}

// ------------------------------------------------------------ four channels

constexpr std::ptrdiff_t kPixelBytes = sizeof(PF_PixelFloat);

// Destinations from this size on are written past the caches where a pass
// writes whole cache lines: about half the last-level cache of the machines
// the effect runs on, so that smaller frames stay cached between passes.
constexpr double kStreamBytes = 16.0 * 1024 * 1024;

inline char* RowStart(const PF_EffectWorld* world, A_long y) {
    return reinterpret_cast<char*>(world->data) + static_cast<std::ptrdiff_t>(y) * world->rowbytes;
}

// Columns x0 .. x0 + columns - 1 of whole pixels, walked down the rows; P
// covers P::kPixels adjacent pixels, Q one (for an odd last pixel). With
// Streamed, the results go past the caches: a row of a block is whole cache
// lines, and a frame that does not fit in the cache would only push out
// what the next pass reads.
template <class P, class Q, bool Streamed>
struct PixelColumns {
    typedef typename P::V V;
    typedef typename Q::V U;
    static constexpr int W = P::kPixels;
    static_assert(kBoxBlockColumns % W == 0, "whole vectors per block");

    PixelColumns(const BoxBlurInfo& info, A_long x0, int columns)
        : full(columns / W),
          odd(columns % W != 0),
          outStep(info.dst->rowbytes),
          src(RowStart(info.src, 0) + x0 * kPixelBytes),
          out(RowStart(info.dst, 0) + x0 * kPixelBytes),
          norm(P::Set1(BoxNorm(info.radius))),
          lastNorm(Q::Set1(BoxNorm(info.radius))),
          last(Q::Zero()) {
        for (int g = 0; g < full; ++g) sums[g] = P::Zero();
    }

    void First(const Stretch& s, Index m) {
        const char* row = src + s.at;
        for (Index t = 0; t < m; ++t, row += s.step) {
            PrefetchRead(row, kRowsAhead * s.step);
            for (int g = 0; g < full; ++g)
                sums[g] = P::Add(sums[g], P::Load(row + g * W * kPixelBytes));
            if (odd) last = Q::Add(last, Q::Load(row + full * W * kPixelBytes));
        }
    }

    void Slide(const Stretch& enter, const Stretch& leave, Index m) {
        const char* e = src + enter.at;
        const char* l = src + leave.at;
        for (Index t = 0; t < m; ++t) {
            PrefetchRead(e, kRowsAhead * enter.step);
            PrefetchWrite(out, kRowsAhead * outStep);
            for (int g = 0; g < full; ++g) {
                const std::ptrdiff_t at = g * W * kPixelBytes;
                if (Streamed) {
                    P::Stream(out + at, P::ClampAlpha(P::Mul(sums[g], norm)));
                } else {
                    P::Store(out + at, P::ClampAlpha(P::Mul(sums[g], norm)));
                }
                sums[g] = P::Sub(P::Add(sums[g], P::Load(e + at)), P::Load(l + at));
            }
            if (odd) {
                const std::ptrdiff_t at = full * W * kPixelBytes;
                if (Streamed) {
                    Q::Stream(out + at, Q::ClampAlpha(Q::Mul(last, lastNorm)));
                } else {
                    Q::Store(out + at, Q::ClampAlpha(Q::Mul(last, lastNorm)));
                }
                last = Q::Sub(Q::Add(last, Q::Load(e + at)), Q::Load(l + at));
            }
            e += enter.step;
            l += leave.step;
            out += outStep;
        }
    }

    const int full;
    const bool odd;
    const std::ptrdiff_t outStep;
    const char* const src;
    char* out;
    const V norm;
    const U lastNorm;
    V sums[kBoxBlockColumns / W];
    U last;
};

// Rows y0 .. y0 + count - 1 of whole pixels; P holds one pixel of each of
// P::kPixels rows, Q one pixel of one row (for an odd last row).
template <class P, class Q>
struct PixelRows {
    typedef typename P::V V;
    typedef typename Q::V U;
    static constexpr int W = P::kPixels;
    static_assert(kBoxBlockRows % W == 0, "whole vectors per block");

    PixelRows(const BoxBlurInfo& info, A_long y0, int count)
        : full(count / W),
          odd(count % W != 0),
          norm(P::Set1(BoxNorm(info.radius))),
          lastNorm(Q::Set1(BoxNorm(info.radius))),
          last(Q::Zero()) {
        for (int j = 0; j < count; ++j) {
            rows[j] = RowStart(info.src, y0 + j);
            outs[j] = RowStart(info.dst, y0 + j);
        }
        for (int g = 0; g < full; ++g) sums[g] = P::Zero();
    }

    void First(const Stretch& s, Index m) {
        std::ptrdiff_t at = s.at;
        for (Index t = 0; t < m; ++t, at += s.step) {
            for (int g = 0; g < full; ++g) sums[g] = P::Add(sums[g], P::LoadRows(rows + g * W, at));
            if (odd) last = Q::Add(last, Q::Load(rows[full * W] + at));
        }
    }

    void Slide(const Stretch& enter, const Stretch& leave, Index m) {
        std::ptrdiff_t e = enter.at, l = leave.at;
        for (Index t = 0; t < m; ++t) {
            for (int g = 0; g < full; ++g) {
                P::StoreRows(outs + g * W, o, P::ClampAlpha(P::Mul(sums[g], norm)));
                sums[g] = P::Sub(P::Add(sums[g], P::LoadRows(rows + g * W, e)),
                                 P::LoadRows(rows + g * W, l));
            }
            if (odd) {
                Q::Store(outs[full * W] + o, Q::ClampAlpha(Q::Mul(last, lastNorm)));
                last = Q::Sub(Q::Add(last, Q::Load(rows[full * W] + e)), Q::Load(rows[full * W] + l));
            }
            e += enter.step;
            l += leave.step;
            o += kPixelBytes;
        }
    }

    const int full;
    const bool odd;
    const V norm;
    const U lastNorm;
    const char* rows[kBoxBlockRows];
    char* outs[kBoxBlockRows];
    std::ptrdiff_t o = 0;  // the output position's offset in its row
    V sums[kBoxBlockRows / W];
    U last;
};

template <class P, class Q>
void PixelColumnsBlock(const BoxBlurInfo& info, A_long block) {
    const A_long width = info.src->width;
    const A_long x0 = block * kBoxBlockColumns;
    if (block < 0 || x0 >= width || info.src->height <= 0) return;
    const int columns =
        static_cast<int>(width - x0 < kBoxBlockColumns ? width - x0 : kBoxBlockColumns);
    const Axis axis{info.src->rowbytes, info.src->height, true};
    const std::uintptr_t start =
        reinterpret_cast<std::uintptr_t>(RowStart(info.dst, 0) + x0 * kPixelBytes);
    const std::ptrdiff_t rowbytes = info.dst->rowbytes;
    const bool aligned = start % P::kStreamAlignment == 0 && rowbytes % P::kStreamAlignment == 0;
    const double bytes = static_cast<double>(rowbytes < 0 ? -rowbytes : rowbytes) * info.dst->height;
    if (aligned && bytes >= kStreamBytes) {
        PixelColumns<P, Q, true> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
        _mm_sfence();  // the streamed stores are seen before the host's next pass
    } else {
        PixelColumns<P, Q, false> walker(info, x0, columns);
        WalkWindow(axis, info.radius, walker);
    }
}

template <class P, class Q>
void PixelRowsBlock(const BoxBlurInfo& info, A_long block) {
    const A_long height = info.src->height;
    const A_long y0 = block * kBoxBlockRows;
    if (block < 0 || y0 >= height || info.src->width <= 0) return;
    // With one pixel a register (SSE) a walk keeps eight rows' sums in
    // flight: sixteen ran slower than one row at a time (velmora_bench
    // BoxBlock/rgbaRows, 6-10 ms against 2.1-2.4 ms with eight), as did two
    // and four; with two pixels a register sixteen rows are the fastest.
    constexpr int kRowsPerWalk = P::kPixels == 1 ? 8 : kBoxBlockRows;
    const A_long end = height - y0 < kBoxBlockRows ? height : y0 + kBoxBlockRows;
    for (A_long y = y0; y < end; y += kRowsPerWalk) {
        PixelRows<P, Q> walker(info, y,
                               static_cast<int>(end - y < kRowsPerWalk ? end - y : kRowsPerWalk));
        WalkWindow(Axis{kPixelBytes, info.src->width, true}, info.radius, walker);
    }
}

}  // namespace
