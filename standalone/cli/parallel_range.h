// The command's own pixel loops on every core (oneTBB), with the order its
// scheduler sets between the caller and the worker threads stated for
// ThreadSanitizer, which cannot see inside the uninstrumented library: the
// caller's writes happen before every block, every block before the caller
// goes on.
#pragma once

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SANITIZE_THREAD__)
#define VELMORA_CLI_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_CLI_TSAN 1
#endif
#endif
#if defined(VELMORA_CLI_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace velmora_cli {

namespace parallel_detail {
#if defined(VELMORA_CLI_TSAN)
inline void HappensBefore(void* sync) { __tsan_release(sync); }
inline void HappensAfter(void* sync) { __tsan_acquire(sync); }
#else
inline void HappensBefore(void*) {}
inline void HappensAfter(void*) {}
#endif
// A block learns which call it serves only by reading the call's own
// variables, so the hand-over to the workers goes through one fixed address;
// the hand-back goes through the call's own.
inline char handover;
}  // namespace parallel_detail

// body(begin, end) for blocks covering [begin, end), `grain` items at least
// and at most about 256 blocks. The simple partitioner keeps oneTBB's own
// bookkeeping out of what ThreadSanitizer sees.
template <typename Body>
void ParallelRange(size_t begin, size_t end, size_t grain, const Body& body) {
    if (end <= begin) return;
    grain = std::max(grain, (end - begin + 255) / 256);
    char done = 0;
    const auto block = [&](const tbb::blocked_range<size_t>& r) {
        parallel_detail::HappensAfter(&parallel_detail::handover);
        body(r.begin(), r.end());
        parallel_detail::HappensBefore(&done);
    };
    parallel_detail::HappensBefore(&parallel_detail::handover);
    tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, grain), block,
                      tbb::simple_partitioner());
    parallel_detail::HappensAfter(&done);
}

}  // namespace velmora_cli
