// Pixel worlds the host allocates: PF World Suite and AEGP World Suite worlds,
// layer worlds and output worlds; PF_COPY and PF_FILL.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>

#include "standin/host.h"
#include "host/pf_suites.h"

namespace standin {

// The host API's world flags tell only deep and writeable; the stand-in host
// marks the float worlds it did not allocate (a test's, a tool's) with a bit
// of its own, so that pixel operations know their depth.
constexpr PF_WorldFlags kWorldFlagFloat = 1L << 2;

class WorldStore {
public:
    explicit WorldStore(Host& host);
    ~WorldStore();

    // A cleared world of the format, data 32-byte aligned, rows padded so that
    // rowbytes is never width * pixel size; extent_hint is the whole world and
    // the origin 0. Counted as `kind` until Release.
    // With `cleared` false the pixels are left as they are, for the host's
    // own worlds whose every byte it writes before anyone reads them.
    PF_Err Allocate(A_long width, A_long height, PF_PixelFormat format, Resource kind,
                    PF_EffectWorld* world, bool cleared = true);
    // Frees a world made by Allocate (found by its data pointer).
    PF_Err Release(PF_EffectWorld* world);
    // As above, but only a world counted as `kind`; another is refused and kept.
    // The record is cleared once its memory is gone.
    PF_Err Release(PF_EffectWorld* world, Resource kind);
    // The format of a world the host made; PF_PixelFormat_INVALID otherwise.
    PF_PixelFormat FormatOf(const PF_EffectWorld& world) const;
    // The format pixel operations may treat the world as having: a world the
    // host made whose record still lies inside its memory, or any other world
    // whose world_flags tell the depth (kWorldFlagFloat, DEEP or neither) and whose rows
    // hold its width. PF_PixelFormat_INVALID when the world must not be touched.
    PF_PixelFormat UsableFormat(const PF_EffectWorld& world) const;
    size_t Live() const;

    // PF_COPY and PF_FILL as the utility callbacks perform them, for the
    // host's own use too. Rectangles are in each world's own coordinates and
    // clipped to both worlds; worlds of different formats are refused.
    // The source rectangle's top-left lands on the destination rectangle's;
    // when the two differ in size, only the part both cover is copied (no
    // scaling). A null rectangle is the whole world.
    PF_Err Copy(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_rect,
                const PF_Rect* dst_rect);
    // A null colour is transparent black; the 8-bit colour is scaled to the
    // world's depth (x / 255 in float worlds, x * 32768 / 255 in 16-bit ones).
    PF_Err Fill(const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld& world);

    // AEGP World Suite handles; each owns one counted world.
    PF_Err NewHandle(AEGP_WorldType type, A_long width, A_long height, AEGP_WorldH* handle);
    PF_Err DisposeHandle(AEGP_WorldH handle);
    bool KnownHandle(AEGP_WorldH handle) const;

    // The largest world, in bytes, the host agrees to allocate; larger
    // requests fail with PF_Err_OUT_OF_MEMORY as a real allocator would.
    void SetMemoryLimit(size_t bytes) { memory_limit_ = bytes; }
    size_t MemoryLimit() const { return memory_limit_; }

private:
    struct Block {
        void* memory;
        bool large;  // from the block cache; else from calloc
        size_t bytes;
        PF_PixelFormat format;
        Resource kind;
    };
    Host& host_;
    mutable std::mutex mutex_;
    std::map<const void*, Block> blocks_;  // by data pointer
    std::set<const void*> handles_;
    size_t memory_limit_ = size_t(8) << 30;
};

size_t PixelSize(PF_PixelFormat format);  // 0 for an unknown format

}  // namespace standin
