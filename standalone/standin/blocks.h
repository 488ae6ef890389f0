// Large memory blocks for pixels: host worlds and layer images of a frame's
// size. Blocks given back are kept, up to a limit in bytes for the whole
// process, and handed out again: fresh memory is cleared by the system page
// by page as it is first touched, and giving it back interrupts every thread
// that ran on it, which costs several times what reusing a block does.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace standin {

// Whether blocks of this many bytes come from the cache (2 MiB and more).
bool IsLargeBlock(size_t bytes);

class BlockCache {
public:
    // The one cache of the process.
    static BlockCache& Shared();

    // A block of at least `bytes` (large), 2 MiB aligned and backed by huge
    // pages where the system offers them. A kept block holds whatever its
    // last user left there and `*cleared` is false; a new one is cleared.
    // Null when the system has no memory.
    void* Take(size_t bytes, bool* cleared);
    // Gives a block from Take back; it is kept while the cache stays within
    // its limit, the longest kept being let go first.
    void Give(void* block);

    // Lets go of every kept block; the limit stays.
    void Release();
    // A fixed limit; 0 keeps nothing.
    void SetLimit(size_t bytes);
    // The limit in force: a fixed one once set, else the default one, which
    // follows the largest number of bytes the process has had out at once,
    // from kDefaultLimit up to a quarter of the machine's memory.
    size_t Limit() const;
    size_t KeptBytes() const;

    // About eight frames of 1920x1080 float pixels. A frame gives back every
    // block it had at its peak, and a block not kept is mapped afresh by the
    // next frame and cleared page by page as it is first touched: with a
    // fixed 256 MiB, a 3840x2160 frame (eight blocks of 133 MB) remapped
    // seven of them every frame, a quarter of its time on one thread. So the
    // default limit grows with the frames rendered.
    static constexpr size_t kDefaultLimit = size_t(256) << 20;

    BlockCache();
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

private:
    struct State;
    State* state_;
};

// Storage for pixel vectors: large ones come from the shared block cache.
// Elements constructed without a value are left uninitialised, so that code
// writing every element does not pay for clearing them first.
template <typename T>
struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (IsLargeBlock(bytes)) {
            bool cleared = false;
            void* block = BlockCache::Shared().Take(bytes, &cleared);
            if (!block) throw std::bad_alloc();
            return static_cast<T*>(block);
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) {
        if (IsLargeBlock(n * sizeof(T))) {
            BlockCache::Shared().Give(p);
        } else {
            ::operator delete(p);
        }
    }

    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <typename U>
    bool operator==(const PixelAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const PixelAllocator<U>&) const {
        return false;
    }
};

}  // namespace standin
