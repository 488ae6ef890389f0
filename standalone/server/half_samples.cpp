#include "half_samples.h"

#include <cstring>

#include <Imath/half.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "driver/parallel_range.h"

namespace velmora_serve {

namespace {

// What colour is multiplied by to reach the wanted convention from the one
// the image holds.
enum class Scale { kNone, kMultiply, kDivide };

inline float ColourScale(const PF_PixelFloat& p, Scale scale) {
    if (scale == Scale::kMultiply) return p.alpha;
    if (scale == Scale::kDivide) return p.alpha > 0 ? 1.0f / p.alpha : 0.0f;
    return 1.0f;
}

void Pack(const PF_PixelFloat* px, size_t begin, size_t end, Scale scale, char* out) {
    for (size_t i = begin; i < end; ++i) {
        const PF_PixelFloat& p = px[i];
        const float k = ColourScale(p, scale);
        const Imath::half h[4] = {Imath::half(p.red * k), Imath::half(p.green * k),
                                  Imath::half(p.blue * k), Imath::half(p.alpha)};
        std::memcpy(out + i * sizeof h, h, sizeof h);
    }
}

#if defined(__x86_64__)
// The processor's own conversion, a pixel per instruction: the same halves
// as Imath's for every float but NaN, whose payload may differ (it stays a
// NaN). A frame at Half 1080p converts in a tenth of the time.
__attribute__((target("f16c"))) void PackF16c(const PF_PixelFloat* px, size_t begin, size_t end,
                                              Scale scale, char* out) {
    for (size_t i = begin; i < end; ++i) {
        const PF_PixelFloat& p = px[i];
        const float k = ColourScale(p, scale);
        const __m128 argb = _mm_loadu_ps(&p.alpha);
        const __m128 rgba = _mm_shuffle_ps(argb, argb, _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 scaled = _mm_mul_ps(rgba, _mm_setr_ps(k, k, k, 1.0f));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 8),
                         _mm_cvtps_ph(scaled, _MM_FROUND_TO_NEAREST_INT));
    }
}

// F16C's instructions are VEX-encoded: they need the system to keep the
// AVX state ("avx" says so) besides the processor's F16C bit. Clang knows
// no "f16c" for __builtin_cpu_supports, hence the bit from cpuid.
bool HasF16c() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) &&
               (ecx & bit_F16C) != 0;
    }();
    return has;
}
#endif

}  // namespace

std::string HalfSamples(const velmora_driver::Image& image, bool associated) {
    const size_t count = image.pixels.size();
    std::string bytes(count * 4 * sizeof(Imath::half), '\0');
    char* out = bytes.data();
    const PF_PixelFloat* px = image.pixels.data();
    const Scale scale = associated && !image.associated   ? Scale::kMultiply
                        : !associated && image.associated ? Scale::kDivide
                                                          : Scale::kNone;
    auto pack = Pack;
#if defined(__x86_64__)
    if (HasF16c()) pack = PackF16c;
#endif
    velmora_driver::ParallelRange(
        0, count, 16384, [&](size_t begin, size_t end) { pack(px, begin, end, scale, out); });
    return bytes;
}

}  // namespace velmora_serve
