// The command's own pixel loops on every core (oneTBB), with the order its
// scheduler sets stated for ThreadSanitizer (standin/thread_order.h).
#pragma once

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "standin/thread_order.h"

namespace velmora_cli {

namespace parallel_detail {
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
        standin::HappensAfter(&parallel_detail::handover);
        body(r.begin(), r.end());
        standin::HappensBefore(&done);
    };
    standin::HappensBefore(&parallel_detail::handover);
    tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, grain), block,
                      tbb::simple_partitioner());
    standin::HappensAfter(&done);
}

}  // namespace velmora_cli
