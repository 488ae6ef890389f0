/*
 * Converts pixels between float and 8- or 16-bit channels and resamples images by rational
 * factors. The one-pixel conversions set the rule; the row versions do four pixels at a time with
 * SSE2 where it is available and leave the remainder to the one-pixel functions, so both paths
 * must give the same values. Downsample takes its size from ScaleLength and its boxes from
 * SourceRange, and both rest on FloorScale, which keeps sizes and boxes in step. No state is kept
 * between calls.
 */
#include "standin/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define STANDIN_SSE2_PIXELS 1
#endif

namespace standin {

// A negative size counts as 0. The pixel count reads the clamped members, which works because
// width and height are declared before pixels, and it is multiplied in size_t so that it does not
// overflow int.
Image::Image(int w, int h, PF_PixelFloat fill)
    : width(w > 0 ? w : 0),
      height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

Image Image::Uninitialised(int w, int h) {
    Image image;
    image.width = w > 0 ? w : 0;
    image.height = h > 0 ? h : 0;
    // No fill value is passed, so PixelAllocator decides what new pixels hold; the caller must
    // write them before reading.
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    return image;
}

Image Image::From8(int w, int h, const std::vector<PF_Pixel>& bytes) {
    Image image(w, h);
    // Too few bytes leave the remaining pixels at the constructor's zero fill, and surplus bytes
    // are ignored.
    const size_t n = std::min(image.pixels.size(), bytes.size());
    for (size_t i = 0; i < n; ++i) image.pixels[i] = FromPixel8(bytes[i]);
    image.from_8bit = true;
    return image;
}

namespace {

// std::lround of a value in (0, max), without the library call that cost a
// frame's conversion most of its time: there truncation is the floor, and
// the fraction left is exact (the floor is at least half the value, or 0).
// Every float gives what std::lround gave.
int RoundPositive(float scaled) {
    // Adding 0.5 before truncating would be wrong for the largest float below 0.5, whose sum
    // rounds up to 1. Testing the fraction avoids that: 127.5 gives 127 with 0.5 left, so 128.
    const int whole = static_cast<int>(scaled);
    return whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

A_u_char To8(float v) {
    // Both range tests come before the conversion, because casting a NaN or an out-of-range float
    // to an integer is undefined.
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<A_u_char>(RoundPositive(v * 255.0f));
}

A_u_short To16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return kMaxChannel16;
    return static_cast<A_u_short>(RoundPositive(v * static_cast<float>(kMaxChannel16)));
}

// Both parts must be positive, since SourceRange divides by num where the other users divide by
// den.
bool Valid(const PF_RationalScale& s) { return s.num > 0 && s.den > 0; }

// floor(a * num / den) for any sign of a, in 64 bits.
int64_t FloorScale(int64_t a, int64_t num, int64_t den) {
    const int64_t p = a * num;
    int64_t q = p / den;
    // Integer division truncates toward zero, so a negative product with a remainder needs one
    // less: -5 * 1 / 2 gives -2, corrected to -3. The sign test relies on den being positive.
    if ((p % den != 0) && (p < 0)) --q;
    return q;
}

// Source range [lo, hi) behind destination index i along one axis.
void SourceRange(A_long i, A_long src_len, const PF_RationalScale& s, A_long* lo, A_long* hi) {
    // num and den are swapped because this maps destination back to source. Five pixels at 1/2
    // give three destinations, and index 2 covers [4, 6), cut to [4, 5).
    int64_t a = FloorScale(i, s.den, s.num);
    int64_t b = FloorScale(static_cast<int64_t>(i) + 1, s.den, s.num);
    // src_len must be at least 1, or the clamp bounds cross. The lower bound a + 1 matters for
    // factors above 1: at 2/1, index 0 gives [0, 0), widened to [0, 1).
    a = std::clamp<int64_t>(a, 0, src_len - 1);
    b = std::clamp<int64_t>(b, a + 1, src_len);
    *lo = static_cast<A_long>(a);
    *hi = static_cast<A_long>(b);
}

}  // namespace

PF_Pixel ToPixel8(const PF_PixelFloat& p) {
    return PF_Pixel{To8(p.alpha), To8(p.red), To8(p.green), To8(p.blue)};
}

PF_Pixel16 ToPixel16(const PF_PixelFloat& p) {
    return PF_Pixel16{To16(p.alpha), To16(p.red), To16(p.green), To16(p.blue)};
}

PF_PixelFloat FromPixel8(const PF_Pixel& p) {
    return PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
}

#if defined(STANDIN_SSE2_PIXELS)
namespace {

// The row functions read pixels as plain float and byte arrays, so padding in either type would
// shift the channels.
static_assert(sizeof(PF_PixelFloat) == 16 && sizeof(PF_Pixel) == 4,
              "pixels of four channels in one order");

// To8 on every lane: 0 unless above 0 (so also for not-a-number), 255 from 1
// on, else the product with 255 truncated, plus one where the fraction left
// is a half or more.
__m128i To8Lanes(__m128 v) {
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(255.0f));
    // Lanes that are NaN or too large convert to a meaningless integer here; the masks below
    // discard them.
    const __m128i whole = _mm_cvttps_epi32(scaled);
    const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
    // A true comparison is all ones, which is -1 as an integer, so subtracting it adds one.
    const __m128i rounded =
        _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    const __m128i full = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(1.0f)));
    // `full` and `inside` never overlap, so the final OR just merges them. A NaN fails both
    // comparisons and ends as 0.
    const __m128i inside =
        _mm_andnot_si128(full, _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps())));
    return _mm_or_si128(_mm_and_si128(inside, rounded), _mm_and_si128(full, _mm_set1_epi32(255)));
}

}  // namespace
#endif

void ToPixels8(const PF_PixelFloat* src, PF_Pixel* dst, size_t n) {
    size_t x = 0;
#if defined(STANDIN_SSE2_PIXELS)
    const float* s = reinterpret_cast<const float*>(src);
    // Written as x + 4 <= n because n - 4 would wrap around for rows shorter than four pixels.
    for (; x + 4 <= n; x += 4) {
        const __m128i a = To8Lanes(_mm_loadu_ps(s + 4 * x));
        const __m128i b = To8Lanes(_mm_loadu_ps(s + 4 * x + 4));
        const __m128i c = To8Lanes(_mm_loadu_ps(s + 4 * x + 8));
        const __m128i d = To8Lanes(_mm_loadu_ps(s + 4 * x + 12));
        // The lanes already lie in 0 ... 255, so neither saturating pack alters a value, and the
        // pixels stay in the order a, b, c, d.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), bytes);
    }
#endif
    // Finishes the last zero to three pixels, or the whole row without SSE2.
    for (; x < n; ++x) dst[x] = ToPixel8(src[x]);
}

void FromPixels8(const PF_Pixel* src, PF_PixelFloat* dst, size_t n) {
    size_t x = 0;
#if defined(STANDIN_SSE2_PIXELS)
    float* d = reinterpret_cast<float*>(dst);
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        // Interleaving with zero widens the bytes unsigned, so 200 stays 200 instead of turning
        // negative. `low` holds the first two pixels, `high` the other two.
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        // The division itself, as the one-pixel rule divides.
        _mm_storeu_ps(d + 4 * x, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), full));
        _mm_storeu_ps(d + 4 * x + 4,
                      _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), full));
        _mm_storeu_ps(d + 4 * x + 8,
                      _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), full));
        _mm_storeu_ps(d + 4 * x + 12,
                      _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), full));
    }
#endif
    for (; x < n; ++x) dst[x] = FromPixel8(src[x]);
}

PF_PixelFloat FromPixel16(const PF_Pixel16& p) {
    // Nothing is clamped: a channel above 32768 comes out above 1. Dividing by a power of two is
    // exact, so ToPixel16 gives back values from 0 to 32768 unchanged.
    const float m = static_cast<float>(kMaxChannel16);
    return PF_PixelFloat{p.alpha / m, p.red / m, p.green / m, p.blue / m};
}

bool IsUnitScale(const PF_RationalScale& s) {
    // An invalid factor is caught first, so the cast sees a positive num, and callers that return
    // early here never divide by zero.
    return !Valid(s) || static_cast<A_u_long>(s.num) == s.den;
}

A_long ScaleLength(A_long length, const PF_RationalScale& s) {
    // The ceiling is the negated floor of the negated length: 5 at 1/2 gives floor(-2.5) = -3, so
    // 3. Zero and negative lengths pass through unchanged.
    if (IsUnitScale(s) || length <= 0) return length;
    // ceil(length * num / den)
    return static_cast<A_long>(-FloorScale(-static_cast<int64_t>(length), s.num, s.den));
}

A_long ScalePosition(A_long position, const PF_RationalScale& s) {
    if (IsUnitScale(s)) return position;
    // Rounds down on both sides of zero, so -3 at 1/2 becomes -2, not -1.
    return static_cast<A_long>(FloorScale(position, s.num, s.den));
}

Image Downsample(const Image& src, const PF_RationalScale& sx, const PF_RationalScale& sy) {
    if ((IsUnitScale(sx) && IsUnitScale(sy)) || src.Empty()) return src;
    Image dst(ScaleLength(src.width, sx), ScaleLength(src.height, sy));
    // Averages are in general no longer multiples of 1/255.
    dst.from_8bit = false;
    // One axis may still be unscaled or invalid here. It becomes 1/1 because SourceRange divides
    // by num.
    const PF_RationalScale ux = IsUnitScale(sx) ? PF_RationalScale{1, 1} : sx;
    const PF_RationalScale uy = IsUnitScale(sy) ? PF_RationalScale{1, 1} : sy;
    for (int y = 0; y < dst.height; ++y) {
        A_long y0, y1;
        SourceRange(y, src.height, uy, &y0, &y1);
        for (int x = 0; x < dst.width; ++x) {
            A_long x0, x1;
            SourceRange(x, src.width, ux, &x0, &x1);
            double a = 0, r = 0, g = 0, b = 0;
            for (A_long v = y0; v < y1; ++v) {
                for (A_long u = x0; u < x1; ++u) {
                    const PF_PixelFloat& p = src.At(u, v);
                    a += p.alpha;
                    r += double(p.red) * p.alpha;
                    g += double(p.green) * p.alpha;
                    b += double(p.blue) * p.alpha;
                }
            }
            // Alpha is divided by the pixel count, colour by the summed alpha. An opaque pixel
            // with red 1 beside a transparent one gives alpha 0.5 and red still 1.
            const double n = double(x1 - x0) * double(y1 - y0);
            PF_PixelFloat& out = dst.At(x, y);
            out.alpha = static_cast<float>(a / n);
            if (a > 0) {
                out.red = static_cast<float>(r / a);
                out.green = static_cast<float>(g / a);
                out.blue = static_cast<float>(b / a);
            } else {
                out.red = out.green = out.blue = 0.0f;
            }
        }
    }
    return dst;
}

}  // namespace standin
