// Worlds for kernel tests whose rows are longer than their pixels, as a host's
// often are, with a guard band before the first and after the last row. Every
// byte that is not a pixel holds a sentinel, so a kernel that writes outside
// its row or column is caught by PaddingIntact().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/pf_types.h"
#include "standin/worlds.h"

namespace velmora_test {

template <class Pixel>
class PaddedWorld {
public:
    static constexpr unsigned char kSentinel = 0xA5;

    // `padBytes` is added to every row and placed before and after the rows
    // (`guardBytes` there instead, when given); a multiple of 16 keeps float
    // pixels aligned.
    PaddedWorld(A_long width, A_long height, A_long padBytes = 48, A_long guardBytes = -1)
        : width_(width),
          height_(height),
          pad_(guardBytes < 0 ? padBytes : guardBytes),
          rowbytes_(static_cast<A_long>(width * sizeof(Pixel)) + padBytes),
          bytes_(static_cast<size_t>(pad_) * 2 + static_cast<size_t>(rowbytes_) * height, kSentinel) {
        world_.world_flags = sizeof(Pixel) == sizeof(PF_PixelFloat) ? standin::kWorldFlagFloat : 0;
        world_.data = reinterpret_cast<PF_PixelPtr>(bytes_.data() + pad_);
        world_.rowbytes = rowbytes_;
        world_.width = width;
        world_.height = height;
        world_.extent_hint = {0, 0, width, height};
        world_.pix_aspect_ratio = {1, 1};
        Fill(Pixel{});
    }
    PaddedWorld(const PaddedWorld&) = delete;
    PaddedWorld& operator=(const PaddedWorld&) = delete;

    PF_EffectWorld* world() { return &world_; }
    A_long width() const { return width_; }
    A_long height() const { return height_; }

    Pixel& at(A_long x, A_long y) {
        return reinterpret_cast<Pixel*>(bytes_.data() + pad_ + static_cast<size_t>(rowbytes_) * y)[x];
    }
    const Pixel& at(A_long x, A_long y) const { return const_cast<PaddedWorld*>(this)->at(x, y); }

    void Fill(const Pixel& p) {
        for (A_long y = 0; y < height_; ++y)
            for (A_long x = 0; x < width_; ++x) at(x, y) = p;
    }

    // True when no byte outside the pixels has changed.
    bool PaddingIntact() const {
        const size_t pixelBytes = width_ * sizeof(Pixel);
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const bool beforeRows = i < static_cast<size_t>(pad_);
            const size_t inRows = i - pad_;
            const bool afterRows = !beforeRows && inRows >= static_cast<size_t>(rowbytes_) * height_;
            const bool inPadding = beforeRows || afterRows || inRows % rowbytes_ >= pixelBytes;
            if (inPadding && bytes_[i] != kSentinel) return false;
        }
        return true;
    }

    // Byte-wise equality of the pixels (tells NaNs and signed zeros apart).
    bool SamePixels(const PaddedWorld& other) const {
        if (other.width_ != width_ || other.height_ != height_) return false;
        for (A_long y = 0; y < height_; ++y)
            if (std::memcmp(&at(0, y), &other.at(0, y), width_ * sizeof(Pixel)) != 0) return false;
        return true;
    }

private:
    A_long width_, height_, pad_, rowbytes_;
    std::vector<unsigned char> bytes_;
    PF_EffectWorld world_{};
};

typedef PaddedWorld<PF_PixelFloat> FloatWorld;
typedef PaddedWorld<PF_Pixel> ByteWorld;

// What the host's generic iterate does, on the calling thread.
inline A_Err RunGeneric(A_Err (*fn)(void*, A_long, A_long, A_long), void* refcon, A_long iterations) {
    for (A_long i = 0; i < iterations; ++i)
        if (A_Err err = fn(refcon, 0, i, iterations)) return err;
    return A_Err_NONE;
}

// What the host's float pixel iterate does: every pixel of dst, with the
// source pixel at the same position, or dst's own pixel when there is no source.
inline PF_Err RunPixels(PF_Err (*fn)(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*),
                        void* refcon, FloatWorld* src, FloatWorld& dst) {
    for (A_long y = 0; y < dst.height(); ++y)
        for (A_long x = 0; x < dst.width(); ++x) {
            PF_PixelFloat* out = &dst.at(x, y);
            if (PF_Err err = fn(refcon, x, y, src ? &src->at(x, y) : out, out)) return err;
        }
    return PF_Err_NONE;
}

}  // namespace velmora_test
