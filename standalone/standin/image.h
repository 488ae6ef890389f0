// Layer pixels as the stand-in host keeps them: straight-alpha float RGBA,
// row-major without padding, and the conversions the host makes when it
// renders them into worlds of 8, 16 or 32 bits per channel.
#pragma once

#include <cstddef>
#include <vector>

#include "standin/blocks.h"
#include "host/pf_types.h"

namespace standin {

// Frame-sized pixel memory comes from the host's block cache (blocks.h).
using PixelVector = std::vector<PF_PixelFloat, PixelAllocator<PF_PixelFloat>>;

struct Image {
    int width = 0;
    int height = 0;
    PixelVector pixels;  // width * height, row by row
    // The pixels came from 8-bit data (each channel an exact multiple of 1/255),
    // so an 8-bit render gives the original bytes back.
    bool from_8bit = false;
    // The colour is already multiplied by alpha: a composition made for a
    // file that stores associated alpha. The host's layers never are.
    bool associated = false;

    Image() = default;
    Image(int w, int h, PF_PixelFloat fill = PF_PixelFloat{0, 0, 0, 0});
    // Bytes as a PF_Pixel world holds them, row by row.
    static Image From8(int w, int h, const std::vector<PF_Pixel>& bytes);
    // Pixels left undefined, for code that writes every one of them.
    static Image Uninitialised(int w, int h);

    bool Empty() const { return width <= 0 || height <= 0; }
    PF_PixelFloat& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const PF_PixelFloat& At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// Channel conversions. Float to integer clamps to the channel's range and
// rounds to nearest; 16-bit channels run 0 ... 32768.
constexpr A_u_short kMaxChannel16 = 32768;
PF_Pixel ToPixel8(const PF_PixelFloat& p);
PF_Pixel16 ToPixel16(const PF_PixelFloat& p);
PF_PixelFloat FromPixel8(const PF_Pixel& p);
PF_PixelFloat FromPixel16(const PF_Pixel16& p);
// Rows of n pixels, each pixel what ToPixel8 or FromPixel8 makes of it; four
// pixels at a time in SSE2 registers, every lane the one-pixel steps.
void ToPixels8(const PF_PixelFloat* src, PF_Pixel* dst, size_t n);
void FromPixels8(const PF_Pixel* src, PF_PixelFloat* dst, size_t n);

// Downsampling by a factor num/den. A length shrinks to ceil(length * f) and a
// position to floor(position * f), so a layer keeps one size wherever it sits.
// A factor that is not a positive rational counts as 1.
bool IsUnitScale(const PF_RationalScale& s);
A_long ScaleLength(A_long length, const PF_RationalScale& s);
A_long ScalePosition(A_long position, const PF_RationalScale& s);

// Box-average resampling to ScaleLength of each dimension. Destination pixel i
// averages the source pixels [floor(i / f), floor((i + 1) / f)) that exist
// (at least one). Colour is averaged weighted by alpha, so transparent pixels
// do not darken the edge; a box without any alpha gets colour 0.
Image Downsample(const Image& src, const PF_RationalScale& sx, const PF_RationalScale& sy);

}  // namespace standin
