// A world's pixels as tests read and compare them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/pf_types.h"

namespace velmora_test {

// The pixel at (x, y) of a world laid out as the host lays it out, for tests
// that prepare buffers and read results without going through the host.
template <typename Pixel>
Pixel& At(const PF_EffectWorld& w, A_long x, A_long y) {
    char* row = reinterpret_cast<char*>(w.data) + static_cast<std::ptrdiff_t>(y) * w.rowbytes;
    return reinterpret_cast<Pixel*>(row)[x];
}

// Every pixel of a float world, row by row.
template <typename Fn>
void ForEachPixel(const PF_EffectWorld& world, Fn fn) {
    for (A_long y = 0; y < world.height; ++y) {
        for (A_long x = 0; x < world.width; ++x) fn(x, y, At<PF_PixelFloat>(world, x, y));
    }
}

// How closely two float pixels must agree, channel by channel.
struct PixelMatch {
    enum Kind {
        kEqual,  // as ==
        kUlps,   // within 4 units in the last place, as EXPECT_FLOAT_EQ
        kNear,   // within `tolerance`
    } kind;
    float tolerance = 0;
};
constexpr PixelMatch kEqualPixels{PixelMatch::kEqual};
constexpr PixelMatch kUlpPixels{PixelMatch::kUlps};
constexpr PixelMatch NearPixels(float tolerance) { return {PixelMatch::kNear, tolerance}; }

inline void ExpectPixel(const PF_PixelFloat& got, const PF_PixelFloat& want, const std::string& what,
                        PixelMatch match) {
    SCOPED_TRACE(what);
    const float got_channels[] = {got.alpha, got.red, got.green, got.blue};
    const float want_channels[] = {want.alpha, want.red, want.green, want.blue};
    const char* const names[] = {"alpha", "red", "green", "blue"};
    for (int c = 0; c < 4; ++c) {
        switch (match.kind) {
        case PixelMatch::kEqual: EXPECT_EQ(got_channels[c], want_channels[c]) << names[c]; break;
        case PixelMatch::kUlps: EXPECT_FLOAT_EQ(got_channels[c], want_channels[c]) << names[c]; break;
        case PixelMatch::kNear:
            EXPECT_NEAR(got_channels[c], want_channels[c], match.tolerance) << names[c];
            break;
        }
    }
}

}  // namespace velmora_test
