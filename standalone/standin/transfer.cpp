/*
 * Composites a rectangle of one pixel world onto another with a transfer mode, an opacity and an
 * optional mask. TransferRect checks the request, clips it to both worlds and copies the source
 * aside where the two overlap; Composite then picks a loop compiled for the pixel depth, mode and
 * mask format, and the host's iterator runs it over blocks of rows. The arithmetic is done in
 * float at each depth, with integer pixels converted on the way in and out. The plug-in reaches it
 * through a suite whose callback finds the host from the effect reference.
 */
#include "standin/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Turns on the path that handles four float pixels at a time; without it the scalar loop does all
// of them, with the same results.
#define STANDIN_SSE2_COMPOSITE 1
#endif

#include "standin/host.h"
#include "standin/iterate.h"
#include "standin/modules.h"
#include "standin/worlds.h"

namespace standin {

namespace {

// Not-a-number counts as nothing.
float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// For `cs` up to 0.5 the backdrop is darkened, above that it is pulled towards `d`. Both formulas
// for `d` give 0.5 at `cb` = 0.25, so the curve has no jump there: with `cs` = 1 the result is
// 0.25 + 1 * (0.5 - 0.25) = 0.5. The max keeps a not-a-number out of the root's negative range.
float SoftLight(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb
                                : std::sqrt(std::max(cb, 0.0f));
    return cb + (2.0f * cs - 1.0f) * (d - cb);
}

// The blend B(Cb, Cs) of the separable modes.
template <PF_TransferMode Mode>
inline float Blend(float cb, float cs) {
    switch (Mode) {
    case PF_Xfer_SCREEN: return cs + cb - cs * cb;
    case PF_Xfer_ADD: return cs + cb;
    case PF_Xfer_LIGHTEN: return cs > cb ? cs : cb;
    case PF_Xfer_MULTIPLY: return cs * cb;
    case PF_Xfer_SOFT_LIGHT: return SoftLight(cb, cs);
    default: return cs;  // PF_Xfer_IN_FRONT
    }
}

// BlendPixel for one mode, known when compiling so that the per-pixel loops
// inline it.
template <PF_TransferMode Mode>
inline PF_PixelFloat BlendAs(const PF_PixelFloat& src, float a, const PF_PixelFloat& dst) {
    // `a` is the source alpha after opacity and mask (see WeightOf), while `ab` is the
    // destination's own alpha. Colours are not premultiplied, which is why the mixes below divide
    // by the resulting alpha.
    const float ab = dst.alpha;
    switch (Mode) {
    // The destination is replaced, not mixed: where the weight is 0, as outside a mask, the pixel
    // gets alpha 0 and still takes the source colour.
    case PF_Xfer_COPY: return {a, src.red, src.green, src.blue};
    case PF_Xfer_MULTIPLY_ALPHA: return {Clamp01(ab * a), dst.red, dst.green, dst.blue};
    case PF_Xfer_BEHIND: {
        // The destination stays on top and the source shows only through what it leaves open: with
        // `ab` = 0.5 and `a` = 1 the alpha is 1 and the colour half of each.
        const float ao = ab + a * (1.0f - ab);
        const auto mix = [&](float cb, float cs) {
            return ao == 0.0f ? 0.0f : (ab * cb + (1.0f - ab) * a * cs) / ao;
        };
        return {Clamp01(ao), mix(dst.red, src.red), mix(dst.green, src.green),
                mix(dst.blue, src.blue)};
    }
    default: {
        const float ao = a + ab * (1.0f - a);
        const auto mix = [&](float cb, float cs) {
            // Both alphas are 0 here, and dividing would give not-a-number.
            if (ao == 0.0f) return 0.0f;
            // The blend counts only as far as the destination covers the pixel; over an empty
            // destination the source colour is used as it is. Multiplying 0.5 by 0.5 with `ab` = 1
            // and `a` = 0.5 gives blended = 0.25 and a result of 0.5 * 0.25 + 0.5 * 0.5 = 0.375.
            const float blended = (1.0f - ab) * cs + ab * Blend<Mode>(cb, cs);
            return (a * blended + (1.0f - a) * ab * cb) / ao;
        };
        return {Clamp01(ao), mix(dst.red, src.red), mix(dst.green, src.green),
                mix(dst.blue, src.blue)};
    }
    }
}

// Calls f with the mode as a compile-time constant.
template <typename F>
decltype(auto) WithMode(PF_TransferMode mode, F&& f) {
    using C = std::integral_constant<PF_TransferMode, PF_Xfer_IN_FRONT>;
    switch (mode) {
    case PF_Xfer_COPY: return f(std::integral_constant<PF_TransferMode, PF_Xfer_COPY>{});
    case PF_Xfer_BEHIND: return f(std::integral_constant<PF_TransferMode, PF_Xfer_BEHIND>{});
    case PF_Xfer_ADD: return f(std::integral_constant<PF_TransferMode, PF_Xfer_ADD>{});
    case PF_Xfer_MULTIPLY: return f(std::integral_constant<PF_TransferMode, PF_Xfer_MULTIPLY>{});
    case PF_Xfer_SCREEN: return f(std::integral_constant<PF_TransferMode, PF_Xfer_SCREEN>{});
    case PF_Xfer_SOFT_LIGHT: return f(std::integral_constant<PF_TransferMode, PF_Xfer_SOFT_LIGHT>{});
    case PF_Xfer_LIGHTEN: return f(std::integral_constant<PF_TransferMode, PF_Xfer_LIGHTEN>{});
    case PF_Xfer_MULTIPLY_ALPHA:
        return f(std::integral_constant<PF_TransferMode, PF_Xfer_MULTIPLY_ALPHA>{});
    // A mode without a case blends as PF_Xfer_IN_FRONT. TransferRect refuses such modes
    // beforehand; BlendPixel does not.
    default: return f(C{});
    }
}

// The result is between 0 and 1 if `mask` is: alpha 0.5, opacity 51 and mask 0.5 give 0.5 * 0.2 *
// 0.5 = 0.05. The four-pixel loop multiplies in this same order to get identical bits.
inline float WeightOf(float source_alpha, A_u_char opacity, float mask) {
    // opacity / 255 first, so that full opacity leaves the alpha exact.
    return Clamp01(source_alpha) * (static_cast<float>(opacity) / 255.0f) * mask;
}

// Pixels of each depth as the float arithmetic sees them.
template <typename Pixel>
struct Depth;

// Float pixels pass through unchanged, so colours below 0 or above 1 survive compositing; only the
// alpha is clamped, in some modes by the blend and always in the weight.
template <>
struct Depth<PF_PixelFloat> {
    static PF_PixelFloat In(const PF_PixelFloat& p) { return p; }
    static PF_PixelFloat Out(const PF_PixelFloat& p) { return p; }
    static float Alpha(const PF_PixelFloat& p) { return p.alpha; }
};

template <typename Pixel, typename Channel, int kFull>
struct IntegerDepth {
    static float In(Channel v) { return static_cast<float>(v) / static_cast<float>(kFull); }
    // Clamping comes before the rounding so that the cast cannot overflow the channel: an added
    // colour of 0.75 + 0.5 = 1.25 is stored as full, 255 at 8 bits. Rounding to the nearest step
    // brings an unchanged channel back to its old value.
    static Channel Out(float v) { return static_cast<Channel>(std::lrint(Clamp01(v) * kFull)); }
    static PF_PixelFloat In(const Pixel& p) {
        return {In(p.alpha), In(p.red), In(p.green), In(p.blue)};
    }
    static Pixel Out(const PF_PixelFloat& p) {
        return {Out(p.alpha), Out(p.red), Out(p.green), Out(p.blue)};
    }
    static float Alpha(const Pixel& p) { return In(p.alpha); }
};

template <>
struct Depth<PF_Pixel> : IntegerDepth<PF_Pixel, A_u_char, 255> {};
// Full scale at 16 bits is 32768, not 65535, so 16384 reads as exactly 0.5.
template <>
struct Depth<PF_Pixel16> : IntegerDepth<PF_Pixel16, A_u_short, 32768> {};

template <typename Pixel>
const Pixel* PixelAt(const PF_EffectWorld& w, int64_t x, int64_t y) {
    // The row step is in bytes and may be negative, so it is applied to a char pointer before the
    // pixel step in x.
    return reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(w.data) + y * w.rowbytes) + x;
}

template <typename Pixel>
Pixel* PixelAt(PF_EffectWorld& w, int64_t x, int64_t y) {
    return reinterpret_cast<Pixel*>(reinterpret_cast<char*>(w.data) + y * w.rowbytes) + x;
}

// `dx` and `dy` are the destination position of the mask's pixel (0, 0). The mask has a format of
// its own, which may differ from that of the two worlds.
struct Mask {
    const PF_EffectWorld* world = nullptr;  // null: no mask
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    int64_t dx = 0, dy = 0;
    bool inverted = false;
};

// The weights of a mask along one destination row, one per destination
// pixel; pixels outside the mask world weigh 0 (1 inverted).
template <typename MaskPixel>
void MaskRow(const Mask& mask, int64_t x0, int64_t x1, int64_t y, float* weight) {
    const int64_t my = y - mask.dy;
    const float outside = mask.inverted ? 1.0f : 0.0f;
    const int64_t n = x1 - x0;
    if (my < 0 || my >= mask.world->height) {
        std::fill(weight, weight + n, outside);
        return;
    }
    // Destination x lies inside the mask for x - dx in [0, width).
    const int64_t in0 = std::clamp<int64_t>(mask.dx - x0, 0, n);
    // The lower bound `in0` keeps the range from turning negative when the mask lies wholly to the
    // left. For x0 = 0, n = 256, dx = 10 and a width of 100, the mask covers weights 10 to 109 and
    // the fills take the rest.
    const int64_t in1 = std::clamp<int64_t>(mask.dx + mask.world->width - x0, in0, n);
    std::fill(weight, weight + in0, outside);
    const MaskPixel* m = PixelAt<MaskPixel>(*mask.world, x0 + in0 - mask.dx, my);
    for (int64_t i = in0; i < in1; ++i, ++m) {
        const float alpha = Clamp01(Depth<MaskPixel>::Alpha(*m));
        weight[i] = mask.inverted ? 1.0f - alpha : alpha;
    }
    std::fill(weight + in1, weight + n, outside);
}

// Destination pixels [x0, x1) x [y0, y1) take source pixel (x - ox, y - oy).
struct Placement {
    // Both ranges are already clipped to the two worlds when a loop gets them; the loops do no
    // bounds checks of their own.
    int64_t x0, x1, y0, y1, ox, oy;
};

constexpr int64_t kSpan = 256;  // pixels whose mask weights are read at once

#if defined(STANDIN_SSE2_COMPOSITE)
// Four float pixels at once, a channel a register, for the modes whose blend
// is a few operations: each lane does the scalar steps above in their order
// (no contraction, the same division), so the pixels are the same to the bit.
template <PF_TransferMode Mode>
constexpr bool kFourAtOnce = Mode == PF_Xfer_COPY || Mode == PF_Xfer_MULTIPLY_ALPHA ||
                             Mode == PF_Xfer_IN_FRONT || Mode == PF_Xfer_SCREEN ||
                             Mode == PF_Xfer_ADD || Mode == PF_Xfer_MULTIPLY ||
                             Mode == PF_Xfer_LIGHTEN;

struct Quad {
    __m128 a, r, g, b;
};

// Each register first holds one whole pixel; the transpose turns them into four alphas, four reds,
// four greens and four blues. This relies on a pixel being four adjacent floats that start with
// alpha.
inline Quad LoadQuad(const PF_PixelFloat* p) {
    Quad q{_mm_loadu_ps(&p[0].alpha), _mm_loadu_ps(&p[1].alpha), _mm_loadu_ps(&p[2].alpha),
           _mm_loadu_ps(&p[3].alpha)};
    _MM_TRANSPOSE4_PS(q.a, q.r, q.g, q.b);
    return q;
}

inline void StoreQuad(PF_PixelFloat* p, Quad q) {
    _MM_TRANSPOSE4_PS(q.a, q.r, q.g, q.b);
    _mm_storeu_ps(&p[0].alpha, q.a);
    _mm_storeu_ps(&p[1].alpha, q.r);
    _mm_storeu_ps(&p[2].alpha, q.g);
    _mm_storeu_ps(&p[3].alpha, q.b);
}

// Clamp01: not-a-number and anything not above 0 give 0.
inline __m128 Clamp01Quad(__m128 v) {
    // For not-a-number the minimum yields its second operand, 1, but the comparison is false and
    // masks the lane to 0.
    return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), _mm_min_ps(v, _mm_set1_ps(1.0f)));
}

template <PF_TransferMode Mode>
inline __m128 BlendQuad(__m128 cb, __m128 cs) {
    switch (Mode) {
    case PF_Xfer_SCREEN: return _mm_sub_ps(_mm_add_ps(cs, cb), _mm_mul_ps(cs, cb));
    case PF_Xfer_ADD: return _mm_add_ps(cs, cb);
    case PF_Xfer_MULTIPLY: return _mm_mul_ps(cs, cb);
    case PF_Xfer_LIGHTEN: {
        // The comparison gives a full-ones or all-zeros lane that picks `cs` or `cb`; on a tie or
        // a not-a-number it picks `cb`, as the scalar form does.
        const __m128 greater = _mm_cmpgt_ps(cs, cb);
        return _mm_or_ps(_mm_and_ps(greater, cs), _mm_andnot_ps(greater, cb));
    }
    default: return cs;
    }
}

template <PF_TransferMode Mode>
inline Quad BlendQuads(const Quad& src, __m128 a, const Quad& dst) {
    const __m128 one = _mm_set1_ps(1.0f);
    switch (Mode) {
    case PF_Xfer_COPY: return {a, src.r, src.g, src.b};
    case PF_Xfer_MULTIPLY_ALPHA: return {Clamp01Quad(_mm_mul_ps(dst.a, a)), dst.r, dst.g, dst.b};
    default: {
        const __m128 ab = dst.a;
        const __m128 ao = _mm_add_ps(a, _mm_mul_ps(ab, _mm_sub_ps(one, a)));
        // Lanes with a zero alpha are divided by zero below and then masked to 0, which matches
        // the early return of the scalar code.
        const __m128 covered = _mm_cmpneq_ps(ao, _mm_setzero_ps());
        const __m128 oneMinusAb = _mm_sub_ps(one, ab);
        // Same for the three colours, so it is worked out once; the scalar expression also
        // multiplies these two before the colour.
        const __m128 dstWeight = _mm_mul_ps(_mm_sub_ps(one, a), ab);
        const auto mix = [&](__m128 cb, __m128 cs) {
            const __m128 blended =
                _mm_add_ps(_mm_mul_ps(oneMinusAb, cs), _mm_mul_ps(ab, BlendQuad<Mode>(cb, cs)));
            const __m128 v =
                _mm_div_ps(_mm_add_ps(_mm_mul_ps(a, blended), _mm_mul_ps(dstWeight, cb)), ao);
            return _mm_and_ps(covered, v);
        };
        return {Clamp01Quad(ao), mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b)};
    }
    }
}
#endif

template <typename Pixel, PF_TransferMode Mode, typename MaskPixel>
PF_Err CompositeAs(Host& host, const PF_EffectWorld& src, A_u_char opacity, const Mask& mask,
                   const Placement& p, PF_EffectWorld& dst) {
    // Blocks count rows from 0, hence the added `y0`. They write different destination rows, and
    // the weights live on each block's own stack, so blocks share nothing they write to.
    return host.Iterate().ForBlocks(
        static_cast<A_long>(p.y1 - p.y0),
        [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
            float weight[kSpan];
            for (int64_t y = p.y0 + begin; y < p.y0 + end; ++y) {
                // The pointers are set once a row and then move along with the pixels; the spans
                // below must consume exactly `n` pixels each to keep them in step with `x`.
                const Pixel* s = PixelAt<Pixel>(src, p.x0 - p.ox, y - p.oy);
                Pixel* d = PixelAt<Pixel>(dst, p.x0, y);
                for (int64_t x = p.x0; x < p.x1; x += kSpan) {
                    // A row 600 pixels wide runs as spans of 256, 256 and 88.
                    const int64_t n = std::min(kSpan, p.x1 - x);
                    if constexpr (std::is_void<MaskPixel>::value) {
                        std::fill(weight, weight + n, 1.0f);
                    } else {
                        MaskRow<MaskPixel>(mask, x, x + n, y, weight);
                    }
                    int64_t i = 0;
#if defined(STANDIN_SSE2_COMPOSITE)
                    if constexpr (std::is_same<Pixel, PF_PixelFloat>::value && kFourAtOnce<Mode>) {
                        const __m128 opacityScale = _mm_set1_ps(static_cast<float>(opacity) / 255.0f);
                        // A span of 10 pixels takes two rounds here and leaves 2 for the scalar
                        // loop, which continues from the same `i` and pointers.
                        for (; i + 4 <= n; i += 4, s += 4, d += 4) {
                            const Quad sq = LoadQuad(s);
                            const __m128 a = _mm_mul_ps(_mm_mul_ps(Clamp01Quad(sq.a), opacityScale),
                                                        _mm_loadu_ps(weight + i));
                            StoreQuad(d, BlendQuads<Mode>(sq, a, LoadQuad(d)));
                        }
                    }
#endif
                    for (; i < n; ++i, ++s, ++d) {
                        const PF_PixelFloat sf = Depth<Pixel>::In(*s);
                        const float a = WeightOf(sf.alpha, opacity, weight[i]);
                        *d = Depth<Pixel>::Out(BlendAs<Mode>(sf, a, Depth<Pixel>::In(*d)));
                    }
                }
            }
            return PF_Err_NONE;
        });
}

template <typename Pixel>
PF_Err Composite(Host& host, const PF_EffectWorld& src, const PF_CompositeMode& mode,
                 const Mask& mask, const Placement& p, PF_EffectWorld& dst) {
    // Mode and mask format are settled once per call, so the pixel loops contain no branch on
    // either. A mask type of void stands for no mask, with weights of 1.
    return WithMode(mode.xfer, [&](auto m) {
        constexpr PF_TransferMode kMode = decltype(m)::value;
        if (!mask.world)
            return CompositeAs<Pixel, kMode, void>(host, src, mode.opacity, mask, p, dst);
        switch (mask.format) {
        case PF_PixelFormat_ARGB32:
            return CompositeAs<Pixel, kMode, PF_Pixel>(host, src, mode.opacity, mask, p, dst);
        case PF_PixelFormat_ARGB64:
            return CompositeAs<Pixel, kMode, PF_Pixel16>(host, src, mode.opacity, mask, p, dst);
        default:
            return CompositeAs<Pixel, kMode, PF_PixelFloat>(host, src, mode.opacity, mask, p, dst);
        }
    });
}

}  // namespace

// Must list the same modes as WithMode: one accepted here but absent there would silently be drawn
// as PF_Xfer_IN_FRONT.
bool TransferModeSupported(PF_TransferMode mode) {
    switch (mode) {
    case PF_Xfer_COPY:
    case PF_Xfer_BEHIND:
    case PF_Xfer_IN_FRONT:
    case PF_Xfer_ADD:
    case PF_Xfer_MULTIPLY:
    case PF_Xfer_SCREEN:
    case PF_Xfer_SOFT_LIGHT:
    case PF_Xfer_LIGHTEN:
    case PF_Xfer_MULTIPLY_ALPHA: return true;
    default: return false;
    }
}

float EffectiveAlpha(float source_alpha, A_u_char opacity, float mask) {
    return WeightOf(source_alpha, opacity, mask);
}

// Runs the same code as the scalar loop for a single float pixel. `a` must already include opacity
// and mask, as EffectiveAlpha returns it.
PF_PixelFloat BlendPixel(PF_TransferMode mode, const PF_PixelFloat& src, float a,
                         const PF_PixelFloat& dst) {
    return WithMode(mode, [&](auto m) { return BlendAs<decltype(m)::value>(src, a, dst); });
}

PF_Err TransferRect(Host& host, const PF_Rect* src_rect, const PF_EffectWorld& src,
                    const PF_CompositeMode& mode, const PF_MaskWorld* mask_world, A_long dest_x,
                    A_long dest_y, PF_EffectWorld& dst) {
    if (!TransferModeSupported(mode.xfer)) {
        host.Log("transfer_rect: transfer mode " + std::to_string(mode.xfer) + " refused");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    WorldStore& worlds = host.Worlds();
    const PF_PixelFormat format = worlds.UsableFormat(src);
    // Source and destination must agree because the loops use one pixel type for both; no
    // conversion takes place.
    if (format == PF_PixelFormat_INVALID || worlds.UsableFormat(dst) != format) {
        host.Log("transfer_rect: worlds of unknown or different formats refused");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Mask mask;
    if (mask_world) {
        // Inversion is the one flag accepted; any other bit asks for a kind of mask that is
        // refused.
        if (mask_world->what_is_mask & ~PF_MaskFlag_INVERTED) {
            host.Log("transfer_rect: mask kind " + std::to_string(mask_world->what_is_mask) +
                     " refused");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        mask.world = &mask_world->mask;
        mask.format = worlds.UsableFormat(mask_world->mask);
        if (mask.format == PF_PixelFormat_INVALID) return PF_Err_BAD_CALLBACK_PARAM;
        mask.dx = mask_world->offset.h;
        mask.dy = mask_world->offset.v;
        mask.inverted = (mask_world->what_is_mask & PF_MaskFlag_INVERTED) != 0;
    }

    const PF_Rect r = src_rect ? *src_rect : PF_Rect{0, 0, src.width, src.height};
    Placement p{};
    // The offset is taken from the rectangle as given, before clipping. With left = -5 and dest_x
    // = 0 it is 5, so source pixel 0 lands at 5: the part that sticks out is skipped, not closed
    // up.
    p.ox = int64_t(dest_x) - r.left;
    p.oy = int64_t(dest_y) - r.top;
    p.x0 = std::max<int64_t>(r.left, 0) + p.ox;
    p.x1 = std::min<int64_t>(r.right, src.width) + p.ox;
    p.y0 = std::max<int64_t>(r.top, 0) + p.oy;
    p.y1 = std::min<int64_t>(r.bottom, src.height) + p.oy;
    p.x0 = std::max<int64_t>(p.x0, 0);
    p.y0 = std::max<int64_t>(p.y0, 0);
    p.x1 = std::min<int64_t>(p.x1, dst.width);
    p.y1 = std::min<int64_t>(p.y1, dst.height);
    // Nothing left after clipping is a success that writes nothing.
    if (p.x1 <= p.x0 || p.y1 <= p.y0) return PF_Err_NONE;

    // A source that shares memory with the destination, shifted, would be
    // read after rows of it were already written: composite from a copy.
    const size_t pixel = PixelSize(format);
    // Gives the lowest byte and the one past the highest. With rows stepping by -100 from address
    // 1000 and a height of 3, the last row starts at 800 and the range is 800 to 1100.
    const auto extent = [](const PF_EffectWorld& w) {
        const char* a = reinterpret_cast<const char*>(w.data);
        const char* b = a + int64_t(w.height > 0 ? w.height - 1 : 0) * w.rowbytes;
        return std::make_pair(std::min(a, b), std::max(a, b) + std::abs(int64_t(w.rowbytes)));
    };
    const auto se = extent(src), de = extent(dst);
    std::vector<char> copy;
    PF_EffectWorld source = src;
    if (se.first < de.second && de.first < se.second &&
        (p.ox != 0 || p.oy != 0 || src.data != dst.data)) {
        // Only the clipped rectangle is copied, with its rows packed without padding.
        const int64_t w = p.x1 - p.x0, h = p.y1 - p.y0;
        copy.resize(size_t(w * h) * pixel);
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(copy.data() + y * w * pixel,
                        reinterpret_cast<const char*>(src.data) + (p.y0 + y - p.oy) * src.rowbytes +
                            (p.x0 - p.ox) * int64_t(pixel),
                        size_t(w) * pixel);
        // The copy's pixel (0, 0) is source pixel (x0 - ox, y0 - oy).
        source.data = reinterpret_cast<PF_PixelPtr>(copy.data());
        source.rowbytes = static_cast<A_long>(w * pixel);
        // Source coordinates are x - ox, so this makes the first destination pixel read column 0
        // of the copy; the destination range itself does not move.
        p.ox = p.x0;
        p.oy = p.y0;
    }

    switch (format) {
    case PF_PixelFormat_ARGB32: return Composite<PF_Pixel>(host, source, mode, mask, p, dst);
    case PF_PixelFormat_ARGB64: return Composite<PF_Pixel16>(host, source, mode, mask, p, dst);
    default: return Composite<PF_PixelFloat>(host, source, mode, mask, p, dst);
    }
}

namespace {

PF_Err TransferRectSuite(PF_ProgPtr effect_ref, PF_Quality /*quality*/, PF_ModeFlags /*m_flags*/,
                         PF_Field /*field*/, const PF_Rect* src_rec, const PF_EffectWorld* src_world,
                         const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                         A_long dest_x, A_long dest_y, PF_EffectWorld* dst_world) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    // The host may end the call here with an error of its own, before the arguments are looked at.
    // The rectangle and the mask may be null; the other three pointers may not.
    if (PF_Err err = host.Enter("transfer_rect")) return err;
    if (!src_world || !comp_mode || !dst_world) return PF_Err_BAD_CALLBACK_PARAM;
    // Named, so that it lasts until TransferRect has returned.
    Host::Scope scope(ctx);
    return TransferRect(host, src_rec, *src_world, *comp_mode, mask_world0, dest_x, dest_y,
                        *dst_world);
}

// The remaining members stay zero. The host is handed the address of this object, so it has to
// have static storage.
const PF_WorldTransformSuite1 kTransformSuite = [] {
    PF_WorldTransformSuite1 suite{};
    suite.transfer_rect = TransferRectSuite;
    return suite;
}();

}  // namespace

void RegisterTransferSuite(Host& host) {
    host.RegisterSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &kTransformSuite);
}

}  // namespace standin
