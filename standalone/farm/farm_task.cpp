/*
 * Picks a task's slice of the frame list by integer arithmetic.
 */
#include "farm_task.h"

namespace velmora_farm {

std::vector<long> TaskFrames(const std::vector<long>& frames, const FarmTask& task) {
    const long long n = (long long)frames.size();
    const long long k = task.index - 1;
    // Ten frames over three tasks split at 0, 3, 6 and 10.
    const size_t begin = size_t(k * n / task.count);
    const size_t end = size_t((k + 1) * n / task.count);
    return std::vector<long>(frames.begin() + long(begin), frames.begin() + long(end));
}

}  // namespace velmora_farm
