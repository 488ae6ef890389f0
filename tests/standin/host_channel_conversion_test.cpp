// The host's float-to-integer channels round to nearest, halves away from
// zero, as std::lround does, and clamp to the channel's range; byte values
// come back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "standin/image.h"

namespace {

struct Channel {
    const char* name;
    float max;  // the channel's full value
    long (*convert)(float);
};

long Via8(float v) { return standin::ToPixel8(PF_PixelFloat{v, 0, 0, 0}).alpha; }
long Via16(float v) { return standin::ToPixel16(PF_PixelFloat{0, v, 0, 0}).red; }

long Reference(float v, float max) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return long(max);
    return std::lround(v * max);
}

class ChannelConversionTest : public ::testing::TestWithParam<Channel> {};

// Every step's half, and the floats on either side of it, where a rounding
// that is not lround's goes wrong first; and what lies outside the range.
TEST_P(ChannelConversionTest, RoundsAsLroundAtEveryHalfStepAndClamps) {
    const Channel& c = GetParam();
    for (long k = 0; k < long(c.max); ++k) {
        const float half = (float(k) + 0.5f) / c.max;
        for (float v : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)})
            ASSERT_EQ(c.convert(v), Reference(v, c.max)) << c.name << " at " << v;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {nan, -inf, -1.0f, -0.0f, 0.0f, std::nextafter(0.0f, 1.0f),
                    std::nextafter(1.0f, 0.0f), 1.0f, 3.5f, inf})
        EXPECT_EQ(c.convert(v), Reference(v, c.max)) << c.name << " at " << v;
}

INSTANTIATE_TEST_SUITE_P(Depths, ChannelConversionTest,
                         ::testing::Values(Channel{"8-bit", 255.0f, Via8},
                                           Channel{"16-bit", float(standin::kMaxChannel16), Via16}),
                         [](const ::testing::TestParamInfo<Channel>& info) {
                             return info.param.max == 255.0f ? "EightBit" : "SixteenBit";
                         });

TEST(ChannelConversionTest, EveryByteComesBackExactly) {
    for (int b = 0; b < 256; ++b) {
        const PF_Pixel p{A_u_char(b), A_u_char(255 - b), A_u_char(b), A_u_char(b ^ 0x55)};
        const PF_Pixel back = standin::ToPixel8(standin::FromPixel8(p));
        EXPECT_EQ(back.alpha, p.alpha);
        EXPECT_EQ(back.red, p.red);
        EXPECT_EQ(back.green, p.green);
        EXPECT_EQ(back.blue, p.blue);
    }
}

// The row conversions make what the one-pixel ones make, bit for bit, on
// every lane and in the rows' tails: each step's half and its neighbours,
// what lies outside the range, and every byte in every channel.
TEST(ChannelConversionTest, RowsMakeWhatEachPixelMakes) {
    std::vector<float> values;
    for (int k = 0; k < 256; ++k) {
        const float half = (float(k) + 0.5f) / 255.0f;
        values.insert(values.end(), {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f),
                                     float(k) / 255.0f});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    values.insert(values.end(), {nan, -inf, -1.0f, -0.0f, 0.0f, std::nextafter(0.0f, 1.0f),
                                 std::nextafter(1.0f, 0.0f), 1.0f, 3.5f, 3e9f, inf});
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(7), values.size() / 4 + 5}) {
        for (size_t shift = 0; shift < 4; ++shift) {
            std::vector<PF_PixelFloat> floats(n);
            std::vector<PF_Pixel> bytes(n);
            for (size_t x = 0; x < n; ++x) {
                float* p = &floats[x].alpha;
                for (size_t c = 0; c < 4; ++c) p[c] = values[(4 * x + c + shift) % values.size()];
                unsigned char* b = &bytes[x].alpha;
                for (size_t c = 0; c < 4; ++c)
                    b[c] = static_cast<unsigned char>(x * 4 + c * 67 + shift * 5);
            }
            std::vector<PF_Pixel> to8(n);
            std::vector<PF_PixelFloat> from8(n);
            standin::ToPixels8(floats.data(), to8.data(), n);
            standin::FromPixels8(bytes.data(), from8.data(), n);
            for (size_t x = 0; x < n; ++x) {
                const PF_Pixel want8 = standin::ToPixel8(floats[x]);
                const PF_PixelFloat wantFloat = standin::FromPixel8(bytes[x]);
                ASSERT_EQ(std::memcmp(&to8[x], &want8, sizeof want8), 0)
                    << "float pixel " << x << " of " << n;
                ASSERT_EQ(std::memcmp(&from8[x], &wantFloat, sizeof wantFloat), 0)
                    << "byte pixel " << x << " of " << n;
            }
        }
    }
}

}  // namespace
