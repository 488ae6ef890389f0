// Worlds with random row padding surrounded by guard bytes, for fuzzing code
// that must never touch memory outside the rows it was given.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/pf_types.h"

namespace velmora_fuzz {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

class GuardedWorld {
public:
    GuardedWorld(A_long width, A_long height, size_t pixel_size, size_t padding)
        : pixel_size_(pixel_size) {
        world_.width = width;
        world_.height = height;
        world_.rowbytes = static_cast<A_long>(static_cast<size_t>(width) * pixel_size + padding);
        const size_t bytes = static_cast<size_t>(world_.rowbytes) * static_cast<size_t>(height);
        memory_.assign(bytes + 2 * kGuardBytes, kGuard);
        world_.data = reinterpret_cast<PF_PixelPtr>(memory_.data() + kGuardBytes);
        world_.extent_hint = {0, 0, width, height};
    }

    PF_EffectWorld* world() { return &world_; }

    // Pixel bytes of every row; the padding keeps its guard pattern.
    uint8_t* Row(A_long y) {
        return reinterpret_cast<uint8_t*>(world_.data) + static_cast<size_t>(y) * world_.rowbytes;
    }
    size_t RowPixelBytes() const { return static_cast<size_t>(world_.width) * pixel_size_; }

    void ClearPixels() {
        for (A_long y = 0; y < world_.height; ++y) std::memset(Row(y), 0, RowPixelBytes());
    }

    // True when nothing outside the pixel bytes of each row was written.
    bool GuardsIntact() const {
        const size_t row_pixels = static_cast<size_t>(world_.width) * pixel_size_;
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (memory_[i] != kGuard || memory_[memory_.size() - 1 - i] != kGuard) return false;
        }
        for (A_long y = 0; y < world_.height; ++y) {
            const uint8_t* row = memory_.data() + kGuardBytes + static_cast<size_t>(y) * world_.rowbytes;
            for (size_t b = row_pixels; b < static_cast<size_t>(world_.rowbytes); ++b) {
                if (row[b] != kGuard) return false;
            }
        }
        return true;
    }

private:
    size_t pixel_size_;
    PF_EffectWorld world_{};
    std::vector<uint8_t> memory_;
};

}  // namespace velmora_fuzz
