// The command's own pixel loops on every core (oneTBB), with the order its
// scheduler sets stated for ThreadSanitizer (standin/thread_order.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include <tbb/task_group.h>

#include "standin/thread_order.h"

namespace velmora_driver {

// body(begin, end) for blocks covering [begin, end), `grain` items at least
// and at most about 256 blocks.
template <typename Body>
void ParallelRange(size_t begin, size_t end, size_t grain, const Body& body) {
    if (end <= begin) return;
    grain = std::max(grain, (end - begin + 255) / 256);
    // Every block hands back through the call's own variable.
    char done = 0;
    const auto block = [&](long b, long e) {
        body(static_cast<size_t>(b), static_cast<size_t>(e));
        standin::HappensBefore(&done);
    };
    // A task group on the heap, as the host's iterate engine has, not a
    // parallel_for: the workers' last count of a parallel_for's blocks lands
    // on this stack inside oneTBB, after the blocks state their end, and
    // ThreadSanitizer took this thread's next frames there for races.
    const std::unique_ptr<tbb::task_group> group(new tbb::task_group);
    for (size_t b = begin; b < end; b += grain)
        group->run(standin::HandedOverBlock<decltype(block)>(
            block, static_cast<long>(b), static_cast<long>(std::min(end, b + grain))));
    group->wait();
    standin::HappensAfter(&done);
}

}  // namespace velmora_driver
