// Pixel worlds the host allocates: PF World Suite and AEGP World Suite worlds,
// layer worlds and output worlds; PF_COPY and PF_FILL.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "host.h"
#include "host/pf_suites.h"

namespace standin {

class WorldStore {
public:
    explicit WorldStore(Host& host);
    ~WorldStore();

    // A cleared world of the format, data 32-byte aligned, rows padded so that
    // rowbytes is never width * pixel size; extent_hint is the whole world and
    // the origin 0. Counted as `kind` until Release.
    PF_Err Allocate(A_long width, A_long height, PF_PixelFormat format, Resource kind,
                    PF_EffectWorld* world);
    // Frees a world made by Allocate (found by its data pointer).
    PF_Err Release(PF_EffectWorld* world);
    // The format of a world the host made; PF_PixelFormat_INVALID otherwise.
    PF_PixelFormat FormatOf(const PF_EffectWorld& world) const;
    size_t Live() const;

    // PF_COPY and PF_FILL as the utility callbacks perform them, for the
    // host's own use too. Rectangles are in each world's own coordinates and
    // clipped to both worlds; worlds of different formats are refused.
    PF_Err Copy(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_rect,
                const PF_Rect* dst_rect);
    PF_Err Fill(const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld& world);

private:
    struct Block {
        void* memory;
        size_t bytes;
        PF_PixelFormat format;
        Resource kind;
    };
    Host& host_;
    mutable std::mutex mutex_;
    std::map<const void*, Block> blocks_;  // by data pointer
};

size_t PixelSize(PF_PixelFormat format);  // 0 for an unknown format

}  // namespace standin
