#include "standin/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace standin {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = size_t{4} << 10;

// Whole small pages, so that the last, partly used huge page of a block is
// not made resident as a whole.
size_t LengthFor(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

struct Mapping {
    void* raw;      // what the system handed out
    size_t length;  // usable bytes from the block's start
};

// Memory straight from the system, cleared. Large blocks are asked for huge
// pages: a vertical pass touches one row of every page per sample, and with
// 4 KiB pages it spends most of its time on address translation.
void* MapCleared(size_t length, Mapping* m) {
#if defined(__linux__)
    // Huge pages back only 2 MiB-aligned ranges: map one more, trim to alignment.
    void* raw =
        mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + length;
    const uintptr_t end = start + length + kHugePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);  // advice only; plain pages work too
    *m = Mapping{block, length};
    return block;
#else
    void* raw = std::calloc(length + kHugePage, 1);
    if (!raw) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    *m = Mapping{raw, length};
    return reinterpret_cast<void*>((start + kHugePage - 1) / kHugePage * kHugePage);
#endif
}

void Unmap(const Mapping& m) {
#if defined(__linux__)
    munmap(m.raw, m.length);
#else
    std::free(m.raw);
#endif
}

// A quarter of the machine's memory: the most the default limit follows.
size_t MostFollowed() {
#if defined(__linux__)
    static const size_t most = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0) return BlockCache::kDefaultLimit;
        return static_cast<size_t>(pages) / 4 * static_cast<size_t>(page);
    }();
    return most;
#else
    return BlockCache::kDefaultLimit;
#endif
}

}  // namespace

bool IsLargeBlock(size_t bytes) { return bytes >= kHugePage; }

struct BlockCache::State {
    struct Kept {
        void* block;
        Mapping mapping;
    };
    mutable std::mutex mutex;
    std::map<void*, Mapping> out;  // blocks handed out, by address
    std::vector<Kept> kept;        // oldest first
    size_t kept_bytes = 0;
    size_t out_bytes = 0;
    size_t most_out = 0;  // the largest out_bytes has been
    bool fixed = false;   // SetLimit was called
    size_t limit = kDefaultLimit;

    size_t Limit() const {
        if (fixed) return limit;
        return std::max(kDefaultLimit, std::min(most_out, MostFollowed()));
    }

    void Handed(size_t length) {
        out_bytes += length;
        most_out = std::max(most_out, out_bytes);
    }

    // Moves the longest kept beyond the limit into `gone`.
    void Trim(std::vector<Mapping>* gone) {
        const size_t bound = Limit();
        size_t n = 0;
        while (n < kept.size() && kept_bytes > bound) {
            kept_bytes -= kept[n].mapping.length;
            gone->push_back(kept[n].mapping);
            ++n;
        }
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

BlockCache::BlockCache() : state_(new State) {}

BlockCache::~BlockCache() {
    for (const State::Kept& k : state_->kept) Unmap(k.mapping);
    delete state_;
}

BlockCache& BlockCache::Shared() {
    // Never destroyed: images and worlds may be given back while the
    // process's statics are being torn down.
    static BlockCache* cache = new BlockCache;
    return *cache;
}

void* BlockCache::Take(size_t bytes, bool* cleared) {
    *cleared = false;
    const size_t length = LengthFor(bytes);
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The smallest kept block that fits without wasting more than 1/64.
        size_t best = s.kept.size();
        for (size_t i = 0; i < s.kept.size(); ++i) {
            const size_t have = s.kept[i].mapping.length;
            if (have < length || have - length > length / 64) continue;
            if (best == s.kept.size() || have < s.kept[best].mapping.length) best = i;
        }
        if (best != s.kept.size()) {
            const State::Kept k = s.kept[best];
            s.kept.erase(s.kept.begin() + static_cast<std::ptrdiff_t>(best));
            s.kept_bytes -= k.mapping.length;
            s.out[k.block] = k.mapping;
            s.Handed(k.mapping.length);
            return k.block;
        }
    }
    Mapping m{};
    void* block = MapCleared(length, &m);
    if (!block) return nullptr;
    *cleared = true;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.out[block] = m;
    s.Handed(m.length);
    return block;
}

void BlockCache::Give(void* block) {
    if (!block) return;
    State& s = *state_;
    std::vector<Mapping> gone;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.out.find(block);
        if (it == s.out.end()) return;  // not ours; nothing to give back
        const Mapping m = it->second;
        s.out.erase(it);
        s.out_bytes -= m.length;
        s.kept.push_back(State::Kept{block, m});
        s.kept_bytes += m.length;
        s.Trim(&gone);
    }
    for (const Mapping& m : gone) Unmap(m);
}

void BlockCache::Release() {
    std::vector<State::Kept> gone;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        gone.swap(state_->kept);
        state_->kept_bytes = 0;
    }
    for (const State::Kept& k : gone) Unmap(k.mapping);
}

void BlockCache::SetLimit(size_t bytes) {
    std::vector<Mapping> gone;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->limit = bytes;
        state_->fixed = true;
        state_->Trim(&gone);
    }
    for (const Mapping& m : gone) Unmap(m);
}

size_t BlockCache::Limit() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->Limit();
}

size_t BlockCache::KeptBytes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->kept_bytes;
}

}  // namespace standin
