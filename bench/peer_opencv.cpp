// The peer a light wrap is measured against: one frame of the effect at its
// default controls, written with OpenCV as fast as it can be written, with no
// host between the passes. Per frame:
//   - the background blurred at radius 5: three box passes per axis, across
//     first, on all four channels;
//   - the foreground's alpha blurred at the three wrap radii (12, 25, 50):
//     three box passes per axis, down first, on single-channel planes, each
//     sample clamped to [0, 1]; the three merged into the matte;
//   - the blurred background laid over the foreground in Screen at opacity
//     254/255 through the inverted matte, and the result cut to the
//     foreground's alpha.
// 8-bit frames are worked in linear light as the effect works them when the
// scene gamma is 2.2: the layers raised to 2.222222 on the way in, the result
// to 0.45454545 on the way out, then truncated to bytes.
//
// How it is made fast: every pass is cut into strips (bands of rows for the
// passes along a row, bands of columns for those down a column) run with
// cv::parallel_for_; the independent chains (the background and the three
// radii) advance together, one parallel loop per pass, the background one
// pass ahead so that every loop's strips run one way; a vertical pass walks
// down the rows with a row of running sums for its band of columns; a
// horizontal pass slides eight rows at once, one per vector lane, through
// tiles transposed in registers; the last horizontal pass of the matte, the
// merge, the composite and the way back to the frame's depth are one pass
// over each band of rows. Each running sum adds and subtracts its samples in
// the order the effect's box passes do, so the matte comes out as the effect
// makes it; the composite may round differently (contracted multiply-adds).
//
//   velmora_peer [--size WxH] [--frames N] [--threads N] [--depth 8|32] [--json]
//   velmora_peer --check [--size WxH] [--threads N] [--depth 8|32] [--plugin PATH]
//
// threads 0 is every core. Prints the median and the minimum over the frames
// after one warm-up frame. --check renders the same frame with the plug-in,
// as `velmora bench` does, and compares: float frames within 1e-5 in every
// channel, 8-bit frames within one step and in no more than one sample in
// 100000; exit status 1 when they differ more.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/effect_driver.h"
#include "driver/image_ops.h"
#include "driver/module_location.h"
#include "standin/image.h"

namespace {

struct Options {
    int width = 1920;
    int height = 1080;
    int frames = 15;
    int threads = 0;
    int depth = 32;
    bool json = false;
    bool check = false;
    std::string plugin;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "velmora_peer: %s\nusage: velmora_peer [--size WxH] [--frames N] [--threads N] "
                 "[--depth 8|32] "
                 "[--json] [--check] [--plugin PATH]\n",
                 why);
    std::exit(2);
}

int WholeNumber(const char* text, int low, int high, const char* option) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) Usage(option);
    return static_cast<int>(v);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--size" && has_value) {
            const std::string v = argv[++i];
            const size_t x = v.find('x');
            if (x == std::string::npos) Usage("--size takes WxH");
            o.width = WholeNumber(v.substr(0, x).c_str(), 1, 16384, "--size: width from 1 to 16384");
            o.height =
                WholeNumber(v.substr(x + 1).c_str(), 1, 16384, "--size: height from 1 to 16384");
        } else if (a == "--frames" && has_value) {
            o.frames = WholeNumber(argv[++i], 1, 1000, "--frames: from 1 to 1000");
        } else if (a == "--threads" && has_value) {
            o.threads = WholeNumber(argv[++i], 0, 1024, "--threads: from 0 to 1024");
        } else if (a == "--depth" && has_value) {
            o.depth = WholeNumber(argv[++i], 8, 32, "--depth: 8 or 32");
            if (o.depth != 8 && o.depth != 32) Usage("--depth: 8 or 32");
        } else if (a == "--plugin" && has_value) {
            o.plugin = argv[++i];
        } else {
            Usage(("unknown argument " + a).c_str());
        }
    }
    return o;
}

// ------------------------------------------------------------------ the controls

// The default controls at full resolution, derived as the effect derives them.
struct Settings {
    int matteRadius[3];
    int backgroundRadius;
    float opacity;  // of the wrap, opacity byte / 255
    bool linear;    // 8-bit frames: the scene gamma 2.2 means linear light
};

Settings DefaultSettings(int depth) {
    const double downsample = 1.0, wrapWidth = 100.0, backgroundBlur = 10.0, blendWithOriginal = 0.0;
    const double wrapHalf = (downsample * wrapWidth) * 0.5;
    Settings s{};
    s.matteRadius[0] = static_cast<int>(wrapHalf * 0.5 * 0.5);
    s.matteRadius[1] = static_cast<int>(wrapHalf * 0.5);
    s.matteRadius[2] = static_cast<int>(wrapHalf);
    s.backgroundRadius = static_cast<int>((downsample * backgroundBlur) * 0.5);
    const int opacityByte = static_cast<int>(std::min((100.0 - blendWithOriginal) * 2.55, 255.0)) &
                            0xff;
    s.opacity = static_cast<float>(opacityByte) / 255.0f;
    s.linear = depth == 8;
    return s;
}

float BoxNorm(int r) {
    return static_cast<float>(1.0 / (2.0 * static_cast<double>(static_cast<float>(r)) + 1.0));
}

// ------------------------------------------------------------------ value rules

// Into [0, 1]; not-a-number becomes 1 (the bound is kept when a comparison fails).
inline float Clamp01(float v) {
    const float atMostOne = 1.0f < v || v != v ? 1.0f : v;
    return 0.0f < atMostOne ? atMostOne : 0.0f;
}

// Folds an index outside [0, n) back in, the edge pixel repeated.
inline int Fold(long long k, long long n) {
    const long long period = 2 * n;
    const long long j = ((k % period) + period) % period;
    return static_cast<int>(j < n ? j : period - 1 - j);
}

// The 8-bit way in and out of linear light. A byte becomes a float and is
// raised to 2.222222, a function of the byte alone, so it is a table. On the
// way out the byte written is trunc(clamp(v ^ 0.45454545) x 255), which only
// grows with v: it is the number of the 255 thresholds (the least float
// giving each byte, found once with the same power function) at or below v.
// A table on the float's exponent and top 8 mantissa bits gives the count at
// the start of v's bucket; no bucket holds two thresholds (the byte grows by
// at most 255 x 0.45 x 2^-8 < 1 across one), so one comparison finishes it.
struct DepthTables {
    float colourIn[256];
    float alphaIn[256];
    float threshold[257];  // threshold[b]: least v giving byte b; [256] endless
    std::vector<std::uint8_t> bucket;

    static constexpr int kBucketShift = 15;

    DepthTables() {
        const float k = 1.0f / 255.0f;
        const float toLinear = static_cast<float>(2.222222);
        for (int b = 0; b < 256; ++b) {
            const float v = static_cast<float>(b) * k;
            const float p = std::pow(v, toLinear);
            colourIn[b] = p > 0.0f ? p : 0.0f;
            alphaIn[b] = Clamp01(std::pow(Clamp01(v), toLinear));
        }
        const float fromLinear = static_cast<float>(0.45454545);
        const auto byteOf = [&](float v) {
            return static_cast<int>(static_cast<double>(Clamp01(std::pow(v, fromLinear))) * 255.0);
        };
        const std::uint32_t one = Bits(1.0f);
        threshold[0] = 0.0f;
        for (int b = 1; b < 256; ++b) {
            std::uint32_t lo = 0, hi = one;  // byteOf(hi) >= b
            while (lo + 1 < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (byteOf(Float(mid)) >= b)
                    hi = mid;
                else
                    lo = mid;
            }
            threshold[b] = Float(hi);
        }
        threshold[256] = std::numeric_limits<float>::infinity();
        bucket.resize((one >> kBucketShift) + 1);
        for (std::uint32_t i = 0; i < bucket.size(); ++i) {
            const float start = Float(i << kBucketShift);
            int b = 0;
            while (b < 255 && threshold[b + 1] <= start) ++b;
            bucket[i] = static_cast<std::uint8_t>(b);
        }
    }

    std::uint8_t Out(float v) const {
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        int b = bucket[Bits(v) >> kBucketShift];
        b += v >= threshold[b + 1];
        return static_cast<std::uint8_t>(b);
    }

    static std::uint32_t Bits(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    static float Float(std::uint32_t u) {
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
};

// ------------------------------------------------------------------ box passes

// Scratch memory of the thread running a strip, kept between strips.
float* ThreadScratch(int slot, size_t floats) {
    thread_local std::vector<float> scratch[5];
    if (scratch[slot].size() < floats) scratch[slot].resize(floats);
    return scratch[slot].data();
}

constexpr int kLanes = 8;        // rows slid at once by a horizontal pass
constexpr int kBandRows = 16;    // rows of a strip of a horizontal pass
constexpr int kBandFloats = 64;  // floats of a strip of a vertical pass

// A vertical pass over the columns [x0, x0 + w) of a plane of `rows` rows:
// a row of running sums walks down, so every row is read contiguously.
// kClampSamples: each sample clamped to [0, 1] (the single-channel passes);
// else every fourth float, alpha, clamped on output (the four-channel ones).
template <bool kClampSamples>
void VerticalPass(const float* src, float* dst, size_t stride, int rows, int x0, int w, int r) {
    alignas(64) float sum[kBandFloats];
    alignas(64) float lo[kBandFloats], hi[kBandFloats];
    const float inf = std::numeric_limits<float>::infinity();
    for (int x = 0; x < w; ++x) {
        sum[x] = 0.0f;
        const bool alpha = !kClampSamples && (x0 + x) % 4 == 0;
        lo[x] = alpha ? 0.0f : -inf;
        hi[x] = alpha ? 1.0f : inf;
    }
    const auto load = [](float v) { return kClampSamples ? std::max(std::min(v, 1.0f), 0.0f) : v; };
    src += x0;
    dst += x0;
    for (int k = -r; k <= r; ++k) {
        const float* s = src + size_t(Fold(k, rows)) * stride;
        for (int x = 0; x < w; ++x) sum[x] += load(s[x]);
    }
    const float norm = BoxNorm(r);
    for (int y = 0; y < rows; ++y) {
        float* d = dst + size_t(y) * stride;
        const float* e = src + size_t(Fold(y + r + 1, rows)) * stride;
        const float* l = src + size_t(Fold(y - r, rows)) * stride;
        if (kClampSamples) {
            for (int x = 0; x < w; ++x) {
                d[x] = sum[x] * norm;
                sum[x] = (sum[x] + load(e[x])) - load(l[x]);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                d[x] = std::max(std::min(sum[x] * norm, hi[x]), lo[x]);
                sum[x] = (sum[x] + e[x]) - l[x];
            }
        }
    }
}

#if defined(__AVX__)
typedef __m256 Vec;
inline Vec Zero() { return _mm256_setzero_ps(); }
inline Vec Load(const float* p) { return _mm256_loadu_ps(p); }
inline void Store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
inline Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
inline Vec Scale(Vec a, float k) { return _mm256_mul_ps(a, _mm256_set1_ps(k)); }
inline Vec ClampVec(Vec v) {
    return _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(1.0f)), _mm256_setzero_ps());
}

// v[t] lane j becomes v[j] lane t.
inline void Transpose(Vec v[8]) {
    const Vec t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const Vec t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const Vec t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const Vec t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const Vec u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const Vec u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const Vec u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const Vec u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}
inline void LoadRows(Vec v[8], const float* const* rows, int k) {
    for (int j = 0; j < 8; ++j) v[j] = _mm256_loadu_ps(rows[j] + k);
}
inline void StoreRows(float* const* rows, int k, const Vec v[8]) {
    for (int j = 0; j < 8; ++j) _mm256_storeu_ps(rows[j] + k, v[j]);
}
#else
struct Vec {
    float f[8];
};
inline Vec Zero() { return Vec{}; }
inline Vec Load(const float* p) {
    Vec v;
    std::memcpy(v.f, p, sizeof v.f);
    return v;
}
inline void Store(float* p, Vec v) { std::memcpy(p, v.f, sizeof v.f); }
inline Vec Add(Vec a, Vec b) {
    for (int i = 0; i < 8; ++i) a.f[i] += b.f[i];
    return a;
}
inline Vec Sub(Vec a, Vec b) {
    for (int i = 0; i < 8; ++i) a.f[i] -= b.f[i];
    return a;
}
inline Vec Scale(Vec a, float k) {
    for (int i = 0; i < 8; ++i) a.f[i] *= k;
    return a;
}
inline Vec ClampVec(Vec v) {
    for (int i = 0; i < 8; ++i) v.f[i] = std::max(std::min(v.f[i], 1.0f), 0.0f);
    return v;
}
inline void Transpose(Vec v[8]) {
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) std::swap(v[a].f[b], v[b].f[a]);
}
inline void LoadRows(Vec v[8], const float* const* rows, int k) {
    for (int j = 0; j < 8; ++j) std::memcpy(v[j].f, rows[j] + k, sizeof v[j].f);
}
inline void StoreRows(float* const* rows, int k, const Vec v[8]) {
    for (int j = 0; j < 8; ++j) std::memcpy(rows[j] + k, v[j].f, sizeof v[j].f);
}
#endif

// Eight rows of a plane laid lane by lane: lanes[(k + r) * 8 + j] is sample k
// of row j, clamped, for k from -r to n + r, folded beyond the edges.
void LayLanes(const float* const rows[kLanes], int n, int r, float* lanes) {
    float* interior = lanes + size_t(r) * kLanes;
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        Vec v[kLanes];
        LoadRows(v, rows, k);
        Transpose(v);
        for (int t = 0; t < kLanes; ++t) Store(interior + size_t(k + t) * kLanes, ClampVec(v[t]));
    }
    for (; k < n; ++k)
        for (int j = 0; j < kLanes; ++j) interior[size_t(k) * kLanes + j] = Clamp01(rows[j][k]);
    for (int k2 = -r; k2 < 0; ++k2)
        std::memcpy(interior + ptrdiff_t(k2) * kLanes, interior + size_t(Fold(k2, n)) * kLanes,
                    kLanes * sizeof(float));
    for (int k2 = n; k2 <= n + r; ++k2)
        std::memcpy(interior + size_t(k2) * kLanes, interior + size_t(Fold(k2, n)) * kLanes,
                    kLanes * sizeof(float));
}

// Slides two groups of eight lane-laid rows at once (two running sums in
// flight) and writes each group's results back into its rows.
void SlideLanes(const float* const lanes[2], int n, int r, float* const* const out[2]) {
    const float norm = BoxNorm(r);
    Vec sum[2];
    for (int g = 0; g < 2; ++g) {
        sum[g] = Zero();
        for (int i = 0; i <= 2 * r; ++i) sum[g] = Add(sum[g], Load(lanes[g] + size_t(i) * kLanes));
    }
    const size_t enter = size_t(2 * r + 1) * kLanes;
    int p = 0;
    for (; p + kLanes <= n; p += kLanes) {
        for (int g = 0; g < 2; ++g) {
            Vec v[kLanes];
            const float* l = lanes[g] + size_t(p) * kLanes;
            for (int t = 0; t < kLanes; ++t, l += kLanes) {
                v[t] = Scale(sum[g], norm);
                sum[g] = Sub(Add(sum[g], Load(l + enter)), Load(l));
            }
            Transpose(v);
            StoreRows(out[g], p, v);
        }
    }
    for (; p < n; ++p) {
        for (int g = 0; g < 2; ++g) {
            alignas(32) float v[kLanes];
            Store(v, Scale(sum[g], norm));
            for (int j = 0; j < kLanes; ++j) out[g][j][p] = v[j];
            const float* l = lanes[g] + size_t(p) * kLanes;
            sum[g] = Sub(Add(sum[g], Load(l + enter)), Load(l));
        }
    }
}

// A horizontal single-channel pass over up to 16 rows: src[j] into out[j].
// Rows past `count` are read from the first row and written to scratch.
void HorizontalPass(const float* const* src, float* const* out, int count, int n, int r) {
    const size_t laneFloats = size_t(n + 2 * r + 1) * kLanes;
    float* lanes = ThreadScratch(0, 2 * laneFloats);
    float* spare = ThreadScratch(1, size_t(n) + kLanes);
    const float* rows[2][kLanes];
    float* dst[2][kLanes];
    for (int j = 0; j < 2 * kLanes; ++j) {
        rows[j / kLanes][j % kLanes] = src[j < count ? j : 0];
        dst[j / kLanes][j % kLanes] = j < count ? out[j] : spare;
    }
    LayLanes(rows[0], n, r, lanes);
    LayLanes(rows[1], n, r, lanes + laneFloats);
    const float* const laid[2] = {lanes, lanes + laneFloats};
    float* const* const outs[2] = {dst[0], dst[1]};
    SlideLanes(laid, n, r, outs);
}

// A horizontal four-channel pass over up to 16 rows: eight lanes are one
// pixel of two rows, four running sums in flight. `rowAt(j, scratch)` gives
// row j's n pixels as floats, converting them into `scratch` if it must.
template <class RowAt>
void HorizontalPassRGBA(const RowAt& rowAt, float* const* out, int count, int n, int r) {
    const size_t laneFloats = size_t(n + 2 * r + 1) * kLanes;
    float* lanes = ThreadScratch(2, 4 * laneFloats);
    float* spare = ThreadScratch(3, size_t(n) * 8 + kLanes);
    float* converted = spare + size_t(n) * 4 + kLanes;
    const float norm = BoxNorm(r);
    for (int first = 0; first < count; first += 8) {
        float* laid[4];
        for (int g = 0; g < 4; ++g) {
            laid[g] = lanes + g * laneFloats;
            float* interior = laid[g] + size_t(r) * kLanes;
            for (int half = 0; half < 2; ++half) {
                const int j = first + 2 * g + half;
                const float* row = rowAt(j < count ? j : first, converted);
                float* lane = interior + half * 4;
                for (int k = 0; k < n; ++k)
                    std::memcpy(lane + size_t(k) * kLanes, row + size_t(k) * 4, 4 * sizeof(float));
            }
            for (int k = -r; k < 0; ++k)
                std::memcpy(interior + ptrdiff_t(k) * kLanes, interior + size_t(Fold(k, n)) * kLanes,
                            kLanes * sizeof(float));
            for (int k = n; k <= n + r; ++k)
                std::memcpy(interior + size_t(k) * kLanes, interior + size_t(Fold(k, n)) * kLanes,
                            kLanes * sizeof(float));
        }
        Vec sum[4];
        for (int g = 0; g < 4; ++g) {
            sum[g] = Zero();
            for (int i = 0; i <= 2 * r; ++i) sum[g] = Add(sum[g], Load(laid[g] + size_t(i) * kLanes));
        }
        float* rowsOut[8];
        for (int j = 0; j < 8; ++j) rowsOut[j] = first + j < count ? out[first + j] : spare;
        const size_t enter = size_t(2 * r + 1) * kLanes;
        for (int p = 0; p < n; ++p) {
            for (int g = 0; g < 4; ++g) {
                const float* l = laid[g] + size_t(p) * kLanes;
                Vec v = Scale(sum[g], norm);
#if defined(__AVX__)
                v = _mm256_blend_ps(v, ClampVec(v), 0x11);  // the two alphas
                _mm_storeu_ps(rowsOut[2 * g] + size_t(p) * 4, _mm256_castps256_ps128(v));
                _mm_storeu_ps(rowsOut[2 * g + 1] + size_t(p) * 4, _mm256_extractf128_ps(v, 1));
#else
                v.f[0] = Clamp01(v.f[0]);
                v.f[4] = Clamp01(v.f[4]);
                std::memcpy(rowsOut[2 * g] + size_t(p) * 4, v.f, 4 * sizeof(float));
                std::memcpy(rowsOut[2 * g + 1] + size_t(p) * 4, v.f + 4, 4 * sizeof(float));
#endif
                sum[g] = Sub(Add(sum[g], Load(l + enter)), Load(l));
            }
        }
    }
}

// ------------------------------------------------------------------ the frame

struct Frame {
    int width = 0, height = 0, depth = 32;
    Settings settings{};
    cv::Mat foreground, background;  // CV_32FC4 or CV_8UC4, alpha first as the host's pixels
    cv::Mat out;                     // the same type
    cv::Mat alpha;                   // the foreground's alpha (linear in 8-bit frames)
    cv::Mat matteA[3], matteB[3];    // each radius's chain, back and forth
    cv::Mat backA, backB;            // the background's chain, four channels
    const DepthTables* tables = nullptr;

    void Allocate() {
        out.create(height, width, foreground.type());
        alpha.create(height, width, CV_32F);
        for (int i = 0; i < 3; ++i) {
            matteA[i].create(height, width, CV_32F);
            matteB[i].create(height, width, CV_32F);
        }
        backA.create(height, width, CV_32FC4);
        backB.create(height, width, CV_32FC4);
    }
};

// One loop of strips over the jobs [0, count), each job's strip its own.
template <class Job>
void ForStrips(int count, const Job& job) {
    cv::parallel_for_(
        cv::Range(0, count),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) job(i);
        },
        count);
}

// A band of rows of a single-channel plane, by row pointers.
struct Band {
    const float* rows[kBandRows];
    int count;
};

Band RowsOf(const cv::Mat& plane, int y0) {
    Band b{};
    b.count = std::min(kBandRows, plane.rows - y0);
    for (int j = 0; j < b.count; ++j) b.rows[j] = plane.ptr<float>(y0 + j);
    return b;
}

void HorizontalPlane(const cv::Mat& src, cv::Mat& dst, int y0, int r) {
    const Band in = RowsOf(src, y0);
    float* out[kBandRows];
    for (int j = 0; j < in.count; ++j) out[j] = dst.ptr<float>(y0 + j);
    HorizontalPass(in.rows, out, in.count, src.cols, r);
}

void HorizontalBackground(const Frame& f, const cv::Mat& src, bool fromLayer, cv::Mat& dst, int y0) {
    const int count = std::min(kBandRows, f.height - y0);
    float* out[kBandRows];
    for (int j = 0; j < count; ++j) out[j] = dst.ptr<float>(y0 + j);
    const int r = f.settings.backgroundRadius;
    if (fromLayer && f.depth == 8) {
        const DepthTables& t = *f.tables;
        HorizontalPassRGBA(
            [&](int j, float* scratch) {
                const std::uint8_t* p = src.ptr<std::uint8_t>(y0 + j);
                for (int x = 0; x < f.width; ++x) {
                    scratch[4 * x] = t.alphaIn[p[4 * x]];
                    scratch[4 * x + 1] = t.colourIn[p[4 * x + 1]];
                    scratch[4 * x + 2] = t.colourIn[p[4 * x + 2]];
                    scratch[4 * x + 3] = t.colourIn[p[4 * x + 3]];
                }
                return static_cast<const float*>(scratch);
            },
            out, count, f.width, r);
    } else {
        HorizontalPassRGBA([&](int j, float*) { return src.ptr<float>(y0 + j); }, out, count, f.width,
                           r);
    }
}

// The foreground's alpha as a plane, linear in 8-bit frames.
void ExtractAlpha(Frame& f, int y0) {
    const int y1 = std::min(f.height, y0 + kBandRows);
    for (int y = y0; y < y1; ++y) {
        float* a = f.alpha.ptr<float>(y);
        if (f.depth == 8) {
            const std::uint8_t* p = f.foreground.ptr<std::uint8_t>(y);
            for (int x = 0; x < f.width; ++x) a[x] = f.tables->alphaIn[p[4 * x]];
        } else {
            const float* p = f.foreground.ptr<float>(y);
            for (int x = 0; x < f.width; ++x) a[x] = p[4 * x];
        }
    }
}

// The last horizontal pass of the three radii, their merge, the wrap laid
// over the foreground and the frame back to its depth, for one band of rows.
void FinishBand(Frame& f, int y0) {
    const int count = std::min(kBandRows, f.height - y0);
    const int n = f.width;
    float* const results = ThreadScratch(4, size_t(3) * kBandRows * n);
    float* merged[3];
    for (int i = 0; i < 3; ++i) {
        const Band in = RowsOf(f.matteA[i], y0);
        float* out[kBandRows];
        for (int j = 0; j < count; ++j) out[j] = results + (size_t(i) * kBandRows + j) * n;
        HorizontalPass(in.rows, out, count, n, f.settings.matteRadius[i]);
        merged[i] = results + size_t(i) * kBandRows * n;
    }
    const float opacity = f.settings.opacity;
    for (int j = 0; j < count; ++j) {
        const int y = y0 + j;
        const float* m0 = merged[0] + size_t(j) * n;
        const float* m1 = merged[1] + size_t(j) * n;
        const float* m2 = merged[2] + size_t(j) * n;
        const float* bg = f.backB.ptr<float>(y);
        const float* fgF = f.depth == 32 ? f.foreground.ptr<float>(y) : nullptr;
        const std::uint8_t* fg8 = f.depth == 8 ? f.foreground.ptr<std::uint8_t>(y) : nullptr;
        float* outF = f.depth == 32 ? f.out.ptr<float>(y) : nullptr;
        std::uint8_t* out8 = f.depth == 8 ? f.out.ptr<std::uint8_t>(y) : nullptr;
        for (int x = 0; x < n; ++x) {
            const float t = (m0[x] + m1[x]) + m2[x];
            const float matte = Clamp01(static_cast<float>(static_cast<double>(t) * 0.3333));
            const float a = (Clamp01(bg[4 * x]) * opacity) * (1.0f - matte);
            float ab, cb[3];
            if (fgF) {
                ab = fgF[4 * x];
                for (int c = 0; c < 3; ++c) cb[c] = fgF[4 * x + 1 + c];
            } else {
                ab = f.tables->alphaIn[fg8[4 * x]];
                for (int c = 0; c < 3; ++c) cb[c] = f.tables->colourIn[fg8[4 * x + 1 + c]];
            }
            // Screen of the background over the foreground, then the
            // foreground's alpha: the frame is cut to the element.
            const float ao = a + ab * (1.0f - a);
            float colour[3];
            for (int c = 0; c < 3; ++c) {
                const float cs = bg[4 * x + 1 + c];
                const float blended = (1.0f - ab) * cs + ab * ((cs + cb[c]) - cs * cb[c]);
                colour[c] = ao == 0.0f ? 0.0f : (a * blended + (1.0f - a) * ab * cb[c]) / ao;
            }
            const float alpha = Clamp01(ab);
            if (outF) {
                outF[4 * x] = alpha;
                for (int c = 0; c < 3; ++c) outF[4 * x + 1 + c] = colour[c];
            } else {
                out8[4 * x] = f.tables->Out(alpha);
                for (int c = 0; c < 3; ++c) out8[4 * x + 1 + c] = f.tables->Out(colour[c]);
            }
        }
    }
}

void Render(Frame& f) {
    const int bands = (f.height + kBandRows - 1) / kBandRows;
    const int planeBands = (f.width + kBandFloats - 1) / kBandFloats;
    const int pixelBands = (4 * f.width + kBandFloats - 1) / kBandFloats;
    const int* radius = f.settings.matteRadius;
    const int backRadius = f.settings.backgroundRadius;

    // The background's chain starts across and the matte's down, so the
    // background runs one pass ahead: every loop then goes one way.
    // Across: the foreground's alpha taken out; background pass 1.
    ForStrips(2 * bands, [&](int i) {
        if (i % 2 == 0)
            ExtractAlpha(f, (i / 2) * kBandRows);
        else
            HorizontalBackground(f, f.background, true, f.backA, (i / 2) * kBandRows);
    });
    const auto down = [&](const cv::Mat* matteFrom, cv::Mat* matteTo, const cv::Mat& backFrom,
                          cv::Mat& backTo) {
        ForStrips(3 * planeBands + pixelBands, [&](int i) {
            if (i < 3 * planeBands) {
                const int k = i % 3, x0 = (i / 3) * kBandFloats;
                VerticalPass<true>(matteFrom[k].ptr<float>(), matteTo[k].ptr<float>(),
                                   size_t(f.width), f.height, x0, std::min(kBandFloats, f.width - x0),
                                   radius[k]);
            } else {
                const int x0 = (i - 3 * planeBands) * kBandFloats;
                VerticalPass<false>(backFrom.ptr<float>(), backTo.ptr<float>(), size_t(4) * f.width,
                                    f.height, x0, std::min(kBandFloats, 4 * f.width - x0),
                                    backRadius);
            }
        });
    };
    const auto across = [&]() {
        ForStrips(4 * bands, [&](int i) {
            const int k = i % 4, y0 = (i / 4) * kBandRows;
            if (k < 3)
                HorizontalPlane(f.matteA[k], f.matteB[k], y0, radius[k]);
            else
                HorizontalBackground(f, f.backB, false, f.backA, y0);
        });
    };
    const cv::Mat alphas[3] = {f.alpha, f.alpha, f.alpha};
    down(alphas, f.matteA, f.backA, f.backB);                        // matte 1, background 2
    across();                                                        // matte 2, background 3
    down(f.matteB, f.matteA, f.backA, f.backB);                      // matte 3, background 4
    across();                                                        // matte 4, background 5
    down(f.matteB, f.matteA, f.backA, f.backB);                      // matte 5, background 6
    ForStrips(bands, [&](int i) { FinishBand(f, i * kBandRows); });  // matte 6, merge, composite
}

// ------------------------------------------------------------------ layers and the check

using velmora_driver::Image;

cv::Mat Layer(const Image& image, int depth) {
    if (depth == 32) {
        cv::Mat m(image.height, image.width, CV_32FC4);
        std::memcpy(m.data, image.pixels.data(), image.pixels.size() * sizeof(PF_PixelFloat));
        return m;
    }
    cv::Mat m(image.height, image.width, CV_8UC4);
    PF_Pixel* p = reinterpret_cast<PF_Pixel*>(m.data);
    for (size_t i = 0; i < image.pixels.size(); ++i) p[i] = standin::ToPixel8(image.pixels[i]);
    return m;
}

// The plug-in's frame of the same layers, set up as `velmora bench` sets it
// up, against the peer's.
int Check(const Options& o, const Frame& f, const Image& fg, const Image& bg) {
    velmora_driver::DriverSettings settings;
    // In the build tree the module lies one folder up from bench/.
    const std::string built = velmora_driver::ExecutableDirectory() + "/../Velmora.so";
    settings.plugin_path = !o.plugin.empty() || access(built.c_str(), R_OK) != 0
                               ? velmora_driver::PluginPath(o.plugin)
                               : built;
    settings.threads = o.threads;
    settings.scene_gamma = o.depth == 32 ? 1.0 : 2.2;
    settings.foreground_collapse = true;
    settings.depth = o.depth;
    settings.background = true;
    velmora_driver::EffectDriver driver(settings);
    driver.SetBackground(bg);
    const Image frame = driver.Render(fg, nullptr, 0);
    if (frame.width != f.width || frame.height != f.height) {
        std::printf("check: the plug-in's frame is %dx%d, the peer's %dx%d\n", frame.width,
                    frame.height, f.width, f.height);
        return 1;
    }
    double worst[4] = {0, 0, 0, 0};
    long off = 0, differ = 0;
    int worstX = 0, worstY = 0;
    const double tolerance = o.depth == 32 ? 1e-5 : 1.0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const PF_PixelFloat& v = frame.At(x, y);
            const float theirs[4] = {v.alpha, v.red, v.green, v.blue};
            for (int c = 0; c < 4; ++c) {
                double ours, them;
                if (o.depth == 32) {
                    ours = f.out.ptr<float>(y)[4 * x + c];
                    them = theirs[c];
                } else {
                    ours = f.out.ptr<std::uint8_t>(y)[4 * x + c];
                    them = std::lrint(double(theirs[c]) * 255.0);
                }
                const double d = std::fabs(ours - them);
                if (d != 0) ++differ;
                if (!(d <= tolerance)) ++off;
                if (!(d <= worst[c])) {
                    worst[c] = d;
                    if (!(d <= tolerance)) worstX = x, worstY = y;
                }
            }
        }
    // A float that differs by a rounding can fall on the other side of a
    // byte's truncation, rarely; a matte that differs moves many.
    const long samples = 4L * f.width * f.height;
    const long rarely = o.depth == 32 ? samples : samples / 100000 + 2;
    std::printf(
        "check %dx%d %s: largest difference alpha %.3g, red %.3g, green %.3g, blue %.3g; %ld of %ld "
        "samples "
        "differ, %ld beyond %s\n",
        f.width, f.height, o.depth == 32 ? "float" : "8-bit", worst[0], worst[1], worst[2], worst[3],
        differ, samples, off, o.depth == 32 ? "1e-5" : "one step");
    if (off) std::printf("the first largest at %d, %d\n", worstX, worstY);
    if (differ > rarely) std::printf("more than %ld samples differ\n", rarely);
    return off || differ > rarely ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = Parse(argc, argv);
    const int threads = o.threads > 0 ? o.threads : cv::getNumberOfCPUs();
    cv::setNumThreads(threads);

    // The layers `velmora bench` renders.
    const Image fg = velmora_driver::SyntheticForeground(o.width, o.height);
    const Image bg = velmora_driver::SyntheticBackground(o.width, o.height);
    static const DepthTables tables;
    Frame f;
    f.width = o.width;
    f.height = o.height;
    f.depth = o.depth;
    f.settings = DefaultSettings(o.depth);
    f.tables = &tables;
    f.foreground = Layer(fg, o.depth);
    f.background = Layer(bg, o.depth);
    f.Allocate();

    Render(f);  // warm-up: first touch of the buffers, the threads' start
    if (o.check) return Check(o, f, fg, bg);

    std::vector<double> times;
    for (int i = 0; i < o.frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Render(f);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    if (o.json) {
        std::printf(
            "{\"width\": %d, \"height\": %d, \"depth\": %d, \"threads\": %d, \"frames\": %d, "
            "\"median_ms\": %.3f, \"min_ms\": %.3f}\n",
            o.width, o.height, o.depth, threads, o.frames, median, sorted.front());
    } else {
        std::printf("%d frames at %dx%d, %s, %d threads\nmedian %.2f ms, minimum %.2f ms\n", o.frames,
                    o.width, o.height, o.depth == 32 ? "float" : "8-bit", threads, median,
                    sorted.front());
    }
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "velmora_peer: %s\n", e.what());
    return 1;
}
