/*
 * Hands out pixel memory to effects, takes it back, and copies and fills it on their behalf. A
 * callback finds its host, announces itself through Enter and passes the work to WorldStore.
 * Allocate records every block in blocks_ under the world's data pointer, and release, format
 * checks and size checks find it again by that pointer. AEGP handles are small records in handles_
 * around a world from the same Allocate, so their pixels live and die by the same table. mutex_
 * guards both tables but is not held while pixels are written. Copy and Fill validate and clip
 * first, then share the rows out through the iterate engine.
 */
#include "standin/worlds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "standin/blocks.h"
#include "standin/handles.h"
#include "standin/iterate.h"
#include "standin/modules.h"
#include "standin/streaming.h"

namespace standin {

namespace {

// Rows stay 32-byte multiples: padding them to whole cache lines (an odd
// number of lines per row at 1920 float pixels) made every vertical pass
// slower.
constexpr size_t kAlignment = 32;

// Clearing a kept block on every thread costs a fraction of what fresh
// memory costs (see blocks.h).
constexpr size_t kClearChunk = size_t{256} << 10;

// Splits the block into 256 KiB chunks, the last one possibly shorter: 600,000 bytes make 3
// chunks, the third covering bytes 524,288 to 600,000. The chunk count is rounded up so that a
// partial chunk is cleared too.
void ClearInParallel(IterateEngine& engine, void* memory, size_t bytes) {
    char* base = static_cast<char*>(memory);
    const A_long chunks = static_cast<A_long>((bytes + kClearChunk - 1) / kClearChunk);
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    engine.ForBlocks(chunks, [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
        // Chunks start on 16-byte boundaries: the block is page aligned.
        const size_t from = static_cast<size_t>(begin) * kClearChunk;
        // The final chunk would run past the block, so its end is cut to the byte count.
        const size_t to = std::min(bytes, static_cast<size_t>(end) * kClearChunk);
        // The streaming fill works in units of 16 bytes; memset clears whatever remainder is
        // shorter than that.
        const size_t whole = (to - from) / 16;
        StreamFill16(base + from, kZero, whole);
        std::memset(base + from + whole * 16, 0, to - from - whole * 16);
        // The fence comes after the last streamed write and before the block reports itself done,
        // so the caller goes on only once the zeros are in place.
        StreamFence();
        return PF_Err_NONE;
    });
}

// Large worlds come from the block cache, small ones from the heap.
void FreeBlock(void* memory, bool large) {
    // The flag must be the one stored when the block was taken: cache memory and heap memory
    // cannot be given back through each other's route.
    if (large) {
        BlockCache::Shared().Give(memory);
    } else {
        std::free(memory);
    }
}

// Used for worlds without a record in blocks_, whose flags are the only sign of their depth.
// Neither depth flag means 8 bits per channel; both at once contradict each other and give no
// format.
PF_PixelFormat FormatFromFlags(A_long flags) {
    const bool deep = (flags & PF_WorldFlag_DEEP) != 0;
    const bool fl = (flags & kWorldFlagFloat) != 0;
    if (deep && fl) return PF_PixelFormat_INVALID;
    if (fl) return PF_PixelFormat_ARGB128;
    if (deep) return PF_PixelFormat_ARGB64;
    return PF_PixelFormat_ARGB32;
}

// The counterpart of FormatFromFlags: for the three supported formats, reading these flags back
// gives the same format. 8-bit worlds carry no depth flag.
A_long FlagsFor(PF_PixelFormat format) {
    A_long flags = PF_WorldFlag_WRITEABLE;
    if (format == PF_PixelFormat_ARGB64) flags |= PF_WorldFlag_DEEP;
    if (format == PF_PixelFormat_ARGB128) flags |= kWorldFlagFloat;
    return flags;
}

// Pixel rectangles in 64 bits: differences of 32-bit coordinates overflow.
struct Span {
    // Half open: end is the first coordinate outside, so end <= begin means empty.
    int64_t begin, end;
};

// Computed in 64 bits because y times rowbytes can exceed 32. A negative rowbytes walks backwards
// from data. Nothing is checked here, so callers clip y to the world first.
char* Row(const PF_EffectWorld& w, int64_t y) {
    return reinterpret_cast<char*>(w.data) + y * static_cast<int64_t>(w.rowbytes);
}

// Expects spans already clipped to the world and not empty, as Fill ensures; Pixel must match the
// world's format, since rows are simply reinterpreted as that type.
template <typename Pixel>
PF_Err FillRows(IterateEngine& engine, PF_EffectWorld& world, Span xs, Span ys, Pixel value) {
    // Only 16-byte float pixels can stream, because StreamFill16 repeats a 16-byte pattern. The
    // size test looks at the whole filled area, not at one row.
    const bool stream = sizeof(Pixel) == 16 && static_cast<uint64_t>(xs.end - xs.begin) *
                                                       (ys.end - ys.begin) * sizeof(Pixel) >=
                                                   kStreamingBytes;
    return engine.ForBlocks(
        static_cast<A_long>(ys.end - ys.begin),
        [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
            // The engine counts rows from 0, so ys.begin is added to get the row in the world.
            for (int64_t y = ys.begin + begin; y < ys.begin + end; ++y) {
                Pixel* row = reinterpret_cast<Pixel*>(Row(world, y));
                // Alignment is tested per row: a world that did not come from this store may start
                // anywhere or have a rowbytes that is no multiple of 16. Such rows take the
                // ordinary fill.
                if (stream && reinterpret_cast<uintptr_t>(row + xs.begin) % 16 == 0) {
                    StreamFill16(row + xs.begin, &value, static_cast<size_t>(xs.end - xs.begin));
                } else {
                    std::fill(row + xs.begin, row + xs.end, value);
                }
            }
            StreamFence();
            return PF_Err_NONE;
        });
}

// Maps 0..255 onto 0..32768, rounding to nearest: 255 gives exactly 32768, and 1 gives (32768 +
// 127) / 255 = 129, where the exact value is about 128.5. The largest product, 255 * 32768, fits
// easily in 32 bits.
A_u_short To16(A_u_char v) { return static_cast<A_u_short>((v * 32768u + 127u) / 255u); }

}  // namespace

// 0 stands for a format that is not supported; Allocate and UsableFormat both refuse on it.
size_t PixelSize(PF_PixelFormat format) {
    switch (format) {
    case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel);
    case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
    case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
    default: return 0;
    }
}

WorldStore::WorldStore(Host& host) : host_(host) {}

WorldStore::~WorldStore() {
    // Whatever is still alive was already reported as a leak; give the
    // memory back all the same.
    for (const void* h : handles_) delete static_cast<const _AEGP_World*>(h);
    // The handle records deleted above only point into these blocks; the pixel memory is owned by
    // blocks_ alone, so nothing is freed twice.
    for (auto& entry : blocks_) FreeBlock(entry.second.memory, entry.second.large);
}

// On any failure *world is left untouched and nothing is recorded. On success the caller gets a
// plain record, while the block stays owned by blocks_ until Release.
PF_Err WorldStore::Allocate(A_long width, A_long height, PF_PixelFormat format, Resource kind,
                            PF_EffectWorld* world, bool cleared) {
    const size_t pixel = PixelSize(format);
    // Resource::Count is refused as a kind because Release uses it to mean "any kind".
    if (!world || pixel == 0 || width < 1 || height < 1 || kind == Resource::Count)
        return PF_Err_BAD_CALLBACK_PARAM;
    // Every row is padded by at least one alignment unit beyond the pixels it
    // holds, so code that assumes rowbytes == width * pixel size goes wrong.
    const uint64_t packed = static_cast<uint64_t>(width) * pixel;
    // Rounds up to 32 bytes, then adds 32 more: 5 pixels of 4 bytes are 20 bytes, rounded to 32,
    // giving rowbytes 64; 8 pixels are exactly 32 bytes and also give 64.
    const uint64_t rowbytes = (packed + kAlignment - 1) / kAlignment * kAlignment + kAlignment;
    // rowbytes is stored in a 32-bit signed field, so a wider row could not be described.
    if (rowbytes > static_cast<uint64_t>(INT32_MAX)) return PF_Err_OUT_OF_MEMORY;
    const uint64_t bytes = rowbytes * static_cast<uint64_t>(height);
    // The second test keeps the addition of kAlignment just below from wrapping around size_t.
    if (bytes > memory_limit_ || bytes > SIZE_MAX - kAlignment) {
        host_.Log("world " + std::to_string(width) + "x" + std::to_string(height) +
                  ": more memory than the host allows");
        return PF_Err_OUT_OF_MEMORY;
    }
    // The spare 32 bytes leave room to move the start of the pixels up to a boundary, which takes
    // at most 31.
    const size_t wanted = static_cast<size_t>(bytes) + kAlignment;
    const bool large = IsLargeBlock(wanted);
    void* memory = nullptr;
    if (large) {
        bool fresh = false;
        memory = BlockCache::Shared().Take(wanted, &fresh);
        // Only a reused block can hold old pixels. A fresh one is taken to be zero already, as
        // calloc memory is on the other branch.
        if (memory && !fresh && cleared) ClearInParallel(host_.Iterate(), memory, wanted);
    } else {
        memory = std::calloc(wanted, 1);
    }
    if (!memory) {
        host_.Log("world " + std::to_string(width) + "x" + std::to_string(height) +
                  ": out of memory");
        return PF_Err_OUT_OF_MEMORY;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    // Rounds the address up to the next multiple of 32, so data may differ from memory. That is
    // why the record keeps the original pointer, the one that has to be freed.
    char* data = reinterpret_cast<char*>((base + kAlignment - 1) / kAlignment * kAlignment);

    PF_EffectWorld w{};
    w.world_flags = FlagsFor(format);
    w.data = reinterpret_cast<PF_PixelPtr>(data);
    w.rowbytes = static_cast<A_long>(rowbytes);
    w.width = width;
    w.height = height;
    w.extent_hint = {0, 0, width, height};
    w.pix_aspect_ratio = {1, 1};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The size recorded is the one usable from data onwards, without the spare alignment
        // bytes; UsableFormat checks records against it.
        blocks_[data] = Block{memory, large, static_cast<size_t>(bytes), format, kind};
    }
    host_.Acquired(kind);
    *world = w;
    return PF_Err_NONE;
}

// Releases a world whatever kind it was allocated as.
PF_Err WorldStore::Release(PF_EffectWorld* world) { return Release(world, Resource::Count); }

// Finds the block by world->data alone and ignores the other fields, so a copy of the record works
// as well as the original. Releasing a second time is refused because the entry is gone, and so is
// a null data pointer, which is never a key.
PF_Err WorldStore::Release(PF_EffectWorld* world, Resource kind) {
    if (!world) return PF_Err_BAD_CALLBACK_PARAM;
    Block block{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(world->data);
        // A kind mismatch is refused too: pixels allocated for an AEGP handle cannot be freed by
        // PF_DisposeWorld, which would leave the handle pointing at freed memory.
        if (it == blocks_.end() || (kind != Resource::Count && it->second.kind != kind)) {
            host_.Log("dispose of a world the host did not hand out this way: refused");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        block = it->second;
        // The entry goes before the memory does. Of two threads releasing the same world only one
        // finds it, and once the address is free another Allocate may record it anew without this
        // call erasing that entry.
        blocks_.erase(it);
    }
    FreeBlock(block.memory, block.large);
    host_.Released(block.kind);
    *world = PF_EffectWorld{};
    return PF_Err_NONE;
}

// Answers only for worlds recorded here; unlike UsableFormat it never falls back on the flags.
PF_PixelFormat WorldStore::FormatOf(const PF_EffectWorld& world) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(world.data);
    return it == blocks_.end() ? PF_PixelFormat_INVALID : it->second.format;
}

// The gate Copy and Fill pass before touching pixels. The format recorded at allocation wins over
// the flags, which a caller may have altered. Returns PF_PixelFormat_INVALID when the record
// cannot be used as it stands.
PF_PixelFormat WorldStore::UsableFormat(const PF_EffectWorld& world) const {
    if (!world.data || world.width < 0 || world.height < 0) return PF_PixelFormat_INVALID;
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    size_t limit = SIZE_MAX;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(world.data);
        if (it != blocks_.end()) {
            format = it->second.format;
            limit = it->second.bytes;
        }
    }
    // No block starts at this data pointer, so the flags decide, and limit stays at SIZE_MAX
    // because the size of the memory is unknown.
    if (format == PF_PixelFormat_INVALID) format = FormatFromFlags(world.world_flags);
    const size_t pixel = PixelSize(format);
    if (pixel == 0) return PF_PixelFormat_INVALID;
    const uint64_t packed = static_cast<uint64_t>(world.width) * pixel;
    // Widened before abs, since the most negative 32-bit value has no positive counterpart in 32
    // bits.
    const uint64_t stride = static_cast<uint64_t>(std::abs(static_cast<int64_t>(world.rowbytes)));
    // Rows shorter than their pixels would overlap. With a single row the stride is never used, so
    // it may be anything.
    if (world.height > 1 && stride < packed) return PF_PixelFormat_INVALID;
    if (limit != SIZE_MAX && world.width > 0 && world.height > 0) {
        // A record of a host world must still describe memory inside it.
        if (world.rowbytes < 0) return PF_PixelFormat_INVALID;
        // The last row needs only its pixels, not its padding. A 100x10 world of 4-byte pixels has
        // rowbytes 448 and 4480 bytes; 448 * 9 + 400 = 4432 fits, but a height changed to 11 needs
        // 4880 and is refused.
        if (stride * static_cast<uint64_t>(world.height - 1) + packed > limit)
            return PF_PixelFormat_INVALID;
    }
    return format;
}

size_t WorldStore::Live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

// Copies pixels one to one, without scaling or depth conversion. Null rectangles mean the whole
// world, and parts outside either world are left out.
PF_Err WorldStore::Copy(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_rect,
                        const PF_Rect* dst_rect) {
    const PF_PixelFormat format = UsableFormat(src);
    if (format == PF_PixelFormat_INVALID || UsableFormat(dst) != format) {
        host_.Log("copy: worlds of unknown or different formats refused");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Rect s = src_rect ? *src_rect : PF_Rect{0, 0, src.width, src.height};
    const PF_Rect d = dst_rect ? *dst_rect : PF_Rect{0, 0, dst.width, dst.height};
    // The smaller rectangle sets the size. Take a source 100 wide with columns -10..50 and a
    // destination 60 wide with columns 20..60: cw is 40, u runs from 10 to 40, and source columns
    // 0..29 land on 30..59.
    const int64_t cw = std::min<int64_t>(int64_t(s.right) - s.left, int64_t(d.right) - d.left);
    const int64_t ch = std::min<int64_t>(int64_t(s.bottom) - s.top, int64_t(d.bottom) - d.top);
    // Offsets u (across) and v (down) from the rectangles' top-left corners
    // for which both the source and the destination pixel lie in their world.
    const Span u{std::max<int64_t>({0, -int64_t(s.left), -int64_t(d.left)}),
                 std::min<int64_t>({cw, int64_t(src.width) - s.left, int64_t(dst.width) - d.left})};
    const Span v{std::max<int64_t>({0, -int64_t(s.top), -int64_t(d.top)}),
                 std::min<int64_t>({ch, int64_t(src.height) - s.top, int64_t(dst.height) - d.top})};
    // Nothing in common is a success, not an error. Inverted rectangles end here as well, since
    // their width or height is negative.
    if (u.end <= u.begin || v.end <= v.begin) return PF_Err_NONE;

    const size_t pixel = PixelSize(format);
    const size_t bytes = static_cast<size_t>(u.end - u.begin) * pixel;
    const auto src_at = [&](int64_t vy) {
        return Row(src, s.top + vy) + (s.left + u.begin) * static_cast<int64_t>(pixel);
    };
    const auto dst_at = [&](int64_t vy) {
        return Row(dst, d.top + vy) + (d.left + u.begin) * static_cast<int64_t>(pixel);
    };

    // Overlapping memory (a world copied into itself) is moved row by row in
    // the order that never reads a row already overwritten.
    const auto extent = [](const PF_EffectWorld& w) {
        // Takes the lower and the higher of the first and last row, so the range is right for a
        // negative rowbytes too. A full stride is added for the last row, padding included.
        const char* a = Row(w, 0);
        const char* b = Row(w, w.height > 0 ? w.height - 1 : 0);
        return std::make_pair(std::min(a, b), std::max(a, b) + std::abs(int64_t(w.rowbytes)));
    };
    const auto se = extent(src), de = extent(dst);
    // Compares whole worlds, not just the copied rectangles, so a copy within one world comes here
    // even if the rectangles do not touch. That costs the threads but not correctness.
    if (se.first < de.second && de.first < se.second) {
        if (dst_at(v.begin) > src_at(v.begin)) {
            for (int64_t vy = v.end - 1; vy >= v.begin; --vy)
                std::memmove(dst_at(vy), src_at(vy), bytes);
        } else {
            for (int64_t vy = v.begin; vy < v.end; ++vy) std::memmove(dst_at(vy), src_at(vy), bytes);
        }
        return PF_Err_NONE;
    }
    // From here on the two worlds share no memory, so rows can be copied in any order and on
    // several threads.
    const bool stream = bytes * static_cast<size_t>(v.end - v.begin) >= kStreamingBytes;
    return host_.Iterate().ForBlocks(
        static_cast<A_long>(v.end - v.begin),
        [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
            for (int64_t vy = v.begin + begin; vy < v.begin + end; ++vy) {
                if (stream) {
                    StreamCopy(dst_at(vy), src_at(vy), bytes);
                } else {
                    std::memcpy(dst_at(vy), src_at(vy), bytes);
                }
            }
            StreamFence();
            return PF_Err_NONE;
        });
}

// The colour is given in 8 bits and converted to the world's depth; a null colour fills with zero
// in every channel, alpha included.
PF_Err WorldStore::Fill(const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld& world) {
    const PF_PixelFormat format = UsableFormat(world);
    if (format == PF_PixelFormat_INVALID) {
        host_.Log("fill: world of unknown format refused");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
    const PF_Rect r = rect ? *rect : PF_Rect{0, 0, world.width, world.height};
    // Clipping may leave nothing of the rectangle, which is a success without any write.
    const Span xs{std::max<int64_t>(r.left, 0), std::min<int64_t>(r.right, world.width)};
    const Span ys{std::max<int64_t>(r.top, 0), std::min<int64_t>(r.bottom, world.height)};
    if (xs.end <= xs.begin || ys.end <= ys.begin) return PF_Err_NONE;
    IterateEngine& engine = host_.Iterate();
    switch (format) {
    case PF_PixelFormat_ARGB32: return FillRows(engine, world, xs, ys, c);
    case PF_PixelFormat_ARGB64:
        return FillRows(engine, world, xs, ys,
                        PF_Pixel16{To16(c.alpha), To16(c.red), To16(c.green), To16(c.blue)});
    // UsableFormat lets through three formats only, so this is the float one; 255 becomes exactly
    // 1.0.
    default: {
        const auto f = [](A_u_char v) { return static_cast<float>(v) / 255.0f; };
        return FillRows(engine, world, xs, ys,
                        PF_PixelFloat{f(c.alpha), f(c.red), f(c.green), f(c.blue)});
    }
    }
}

// Sets *handle to null before anything can fail, so a caller that ignores the error does not keep
// an old handle.
PF_Err WorldStore::NewHandle(AEGP_WorldType type, A_long width, A_long height, AEGP_WorldH* handle) {
    if (!handle) return PF_Err_BAD_CALLBACK_PARAM;
    *handle = nullptr;
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    switch (type) {
    case AEGP_WorldType_8: format = PF_PixelFormat_ARGB32; break;
    case AEGP_WorldType_16: format = PF_PixelFormat_ARGB64; break;
    case AEGP_WorldType_32: format = PF_PixelFormat_ARGB128; break;
    default: return PF_Err_BAD_CALLBACK_PARAM;
    }
    auto* h = new (std::nothrow) _AEGP_World{};
    if (!h) return PF_Err_OUT_OF_MEMORY;
    // The record is not in handles_ yet, so on failure it has to be deleted here; the destructor
    // would not find it.
    if (PF_Err err = Allocate(width, height, format, Resource::AEGPWorld, &h->world)) {
        delete h;
        return err;
    }
    h->type = type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.insert(h);
    }
    *handle = h;
    return PF_Err_NONE;
}

// The handle is compared as a bare pointer and dereferenced only after it was found in handles_,
// so one disposed of earlier is refused without reading its memory.
PF_Err WorldStore::DisposeHandle(AEGP_WorldH handle) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!handle || handles_.erase(handle) == 0) {
            host_.Log("AEGP_Dispose of an unknown world handle: refused");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // Runs after the lock is dropped, because Release takes the same mutex, which is not
    // recursive.
    const PF_Err err = Release(&handle->world, Resource::AEGPWorld);
    delete handle;
    return err;
}

// Compares the pointer without following it, so it can be asked about any value.
bool WorldStore::KnownHandle(AEGP_WorldH handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle && handles_.count(handle) != 0;
}

namespace {

Host* HostOf(PF_ProgPtr effect_ref) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    return ctx ? ctx->host : nullptr;
}

// AEGP calls report a bad argument as A_Err_PARAMETER; out of memory is
// A_Err_ALLOC, the same number as PF_Err_OUT_OF_MEMORY.
A_Err ToAegp(PF_Err err) { return err == PF_Err_BAD_CALLBACK_PARAM ? A_Err_PARAMETER : err; }

PF_Err UtilCopy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                PF_Rect* dst_r) {
    Host* host = HostOf(effect_ref);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    // Enter can make the call fail, and its error is returned before the arguments are looked at.
    if (PF_Err err = host->Enter("copy")) return err;
    if (!src || !dst) return PF_Err_BAD_CALLBACK_PARAM;
    return host->Worlds().Copy(*src, *dst, src_r, dst_r);
}

PF_Err UtilFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                PF_EffectWorld* world) {
    Host* host = HostOf(effect_ref);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("fill")) return err;
    if (!world) return PF_Err_BAD_CALLBACK_PARAM;
    return host->Worlds().Fill(color, dst_rect, *world);
}

PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean /*clear*/,
                PF_PixelFormat format, PF_EffectWorld* world) {
    Host* host = HostOf(effect_ref);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("PF_NewWorld")) return err;
    // Every world is handed out cleared, asked for or not.
    return host->Worlds().Allocate(width, height, format, Resource::PFWorld, world);
}

// Disposals free the world even when the call is made to fail: the plug-in
// has no way to retry, and a failure must not turn into a leak.
PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) {
    Host* host = HostOf(effect_ref);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = host->Enter("PF_DisposeWorld");
    const PF_Err released = host->Worlds().Release(world, Resource::PFWorld);
    return err ? err : released;
}

// This call receives no effect reference, so the host is the current one. Worlds without a record
// here are answered from their flags. With both pointers given, *format is written even on
// failure, as PF_PixelFormat_INVALID.
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Host* host = Host::Current();
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("PF_GetPixelFormat")) return err;
    if (!world || !format) return PF_Err_BAD_CALLBACK_PARAM;
    *format = host->Worlds().UsableFormat(*world);
    return *format == PF_PixelFormat_INVALID ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
}

A_Err AegpNew(AEGP_PluginID /*plugin_id*/, AEGP_WorldType type, A_long width, A_long height,
              AEGP_WorldH* world) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (A_Err err = host->Enter("AEGP_New")) return err;
    return ToAegp(host->Worlds().NewHandle(type, width, height, world));
}

// Like DisposeWorld, goes on to free the world when Enter reports an error, and then returns that
// error in preference to its own.
A_Err AegpDispose(AEGP_WorldH world) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    const A_Err err = host->Enter("AEGP_Dispose");
    const A_Err released = ToAegp(host->Worlds().DisposeHandle(world));
    return err ? err : released;
}

A_Err AegpFillOut(AEGP_WorldH world, PF_EffectWorld* pf_world) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (A_Err err = host->Enter("AEGP_FillOutPFEffectWorld")) return err;
    // The handle must be found in the store before world->world is read below; the copy made there
    // shares the handle's pixels and is valid only until AEGP_Dispose.
    if (!pf_world || !host->Worlds().KnownHandle(world)) return A_Err_PARAMETER;
    *pf_world = world->world;
    return A_Err_NONE;
}

// Filled by position, so the order must match the members of the suite struct; the AEGP suite
// below is set by name and leaves its other entries null.
const PF_WorldSuite2 kWorldSuite = {NewWorld, DisposeWorld, GetPixelFormat};
const AEGP_WorldSuite3 kAegpWorldSuite = [] {
    AEGP_WorldSuite3 suite{};
    suite.AEGP_New = AegpNew;
    suite.AEGP_Dispose = AegpDispose;
    suite.AEGP_FillOutPFEffectWorld = AegpFillOut;
    return suite;
}();

}  // namespace

void RegisterWorldSuites(Host& host) {
    host.RegisterSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite);
    host.RegisterSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &kAegpWorldSuite);
    // Copy and fill are reached through the host's callback table, not through a suite, so they
    // are set there directly.
    host.UtilCallbacks()->copy = UtilCopy;
    host.UtilCallbacks()->fill = UtilFill;
}

}  // namespace standin
