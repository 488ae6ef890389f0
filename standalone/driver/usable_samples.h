// The samples every front end hands the effect, whatever its host or file
// held: normal (or zero) colour within ±kLargestSample, alpha in
// [0, 1], straight colour. The effect's arithmetic is left as it is; these
// are the values it computes with and cannot overflow on.
//
// Why the bound is 2^24: the largest product in a frame is that of the
// wrap and the foreground in Screen, Multiply or Soft Light. With Gamma
// Correction on, a colour c becomes c^2.222222 on both layers and Exposure
// (at most 5) scales the background's; Soft Light's (2 Cs - 1)(sqrt(Cb) - Cb)
// then reaches about 10 c^4.44, which overflows float's 2^128 from about
// 2^28 on, and the blends after it turn the infinity into NaN. At 2^24 it is
// 2^110. The other chains stay lower: Soft Light over a negative background
// with Gamma Correction off, 2 c^3; the blur's running sum adds at most 2001
// samples (2^11) to c^2.22 times 5. 2^24 is also where floats stop holding
// every whole number. The one overflow left is a setting's own: Luminance
// Bias raises the foreground's luminance to 1 / Bias Gamma, up to the 100th
// power, which no bound of the inputs above 2.43 keeps finite.
//
// Subnormal samples are taken as zero: a subnormal alpha's reciprocal is
// infinite, and straightening by it gives NaN.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_USABLE_SAMPLES_SSE 1
#endif

#include "host/pf_types.h"

namespace velmora_driver {

constexpr float kLargestSample = 16777216.0f;  // 2^24

// NaN, the infinities, zero and subnormals give 0 (a sample that is no
// number says nothing of its light); anything beyond the bound gives the
// bound with its sign.
inline bool IsNormalNumber(float v) {
    const float magnitude = std::fabs(v);
    return magnitude >= FLT_MIN && magnitude <= FLT_MAX;
}
inline float UsableColour(float v) {
    return IsNormalNumber(v) ? std::clamp(v, -kLargestSample, kLargestSample) : 0.0f;
}

// Into [0, 1]; NaN, the infinities and subnormals give 0.
inline float UsableAlpha(float v) { return IsNormalNumber(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// A pixel as read from a file or a host, made usable; `associated`: its
// colour is multiplied by its alpha, and is divided out here (colour under
// no alpha is 0).
inline void MakeUsable(PF_PixelFloat& p, bool associated) {
    p.alpha = UsableAlpha(p.alpha);
    p.red = UsableColour(p.red);
    p.green = UsableColour(p.green);
    p.blue = UsableColour(p.blue);
    if (!associated) return;
    if (p.alpha > 0.0f) {
        // Straight colour may exceed the bound again (or overflow): clamp it.
        const float k = 1.0f / p.alpha;
        p.red = UsableColour(p.red * k);
        p.green = UsableColour(p.green * k);
        p.blue = UsableColour(p.blue * k);
    } else {
        p.red = p.green = p.blue = 0.0f;
    }
}

#if defined(VELMORA_USABLE_SAMPLES_SSE)
// Four straight samples at once, each lane as UsableColour or UsableAlpha
// gives it: `alpha_lane` (0 to 3) is the one taken as alpha.
class UsableLanes {
public:
    explicit UsableLanes(int alpha_lane) {
        float lo[4] = {-kLargestSample, -kLargestSample, -kLargestSample, -kLargestSample};
        float hi[4] = {kLargestSample, kLargestSample, kLargestSample, kLargestSample};
        lo[alpha_lane] = 0.0f;
        hi[alpha_lane] = 1.0f;
        lo_ = _mm_loadu_ps(lo);
        hi_ = _mm_loadu_ps(hi);
    }
    __m128 operator()(__m128 v) const {
        // Ordered comparisons: NaN fails both, as zero, subnormals and the
        // infinities fail one.
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
        const __m128 normal = _mm_and_ps(_mm_cmpge_ps(magnitude, _mm_set1_ps(FLT_MIN)),
                                         _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)));
        return _mm_min_ps(_mm_max_ps(_mm_and_ps(v, normal), lo_), hi_);
    }

private:
    __m128 lo_, hi_;
};
#endif

}  // namespace velmora_driver
