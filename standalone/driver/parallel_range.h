// The command's own pixel loops on every core (oneTBB), with the order its
// scheduler sets stated for ThreadSanitizer (standin/thread_order.h).
#pragma once

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "standin/thread_order.h"

namespace velmora_cli {

// body(begin, end) for blocks covering [begin, end), `grain` items at least
// and at most about 256 blocks. The simple partitioner keeps oneTBB's own
// bookkeeping out of what ThreadSanitizer sees.
template <typename Body>
void ParallelRange(size_t begin, size_t end, size_t grain, const Body& body) {
    if (end <= begin) return;
    grain = std::max(grain, (end - begin + 255) / 256);
    // Every block hands back through the call's own variable.
    char done = 0;
    const auto block = [&](const tbb::blocked_range<size_t>& r) {
        body(r.begin(), r.end());
        standin::HappensBefore(&done);
    };
    tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, grain),
                      standin::HandedOverBody<decltype(block)>(block), tbb::simple_partitioner());
    standin::HappensAfter(&done);
}

}  // namespace velmora_cli
