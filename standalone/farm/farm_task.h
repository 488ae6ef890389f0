// One task of a render farm's job array: the I-th of N tasks renders the
// I-th of N contiguous, nearly equal chunks of the frame list, so the N
// tasks together render every frame exactly once, whatever N. The index is
// 1-based (Slurm, Grid Engine, PBS and LSF array indices usually are; a
// 0-based index is given as index + 1).
#pragma once

#include <string>
#include <vector>

namespace velmora_farm {

struct FarmTask {
    long index = 1;  // 1 to count
    long count = 1;
};

// What a 0-based array index (Slurm's SLURM_ARRAY_TASK_ID of an array from
// 0) needs, said beside a refused index.
constexpr const char* kZeroBasedTaskHint =
    "tasks count from 1: a 0-based array index is given as index + 1 "
    "(--task $((SLURM_ARRAY_TASK_ID + 1))/N)";

// The largest job array a task may belong to.
constexpr long kMaxTasks = 1000000;

// The task's chunk of `frames`: chunk k (0-based) holds the frames from
// floor(k * n / N) up to floor((k + 1) * n / N), so chunk sizes differ by
// at most one and, with more tasks than frames, some chunks are empty.
std::vector<long> TaskFrames(const std::vector<long>& frames, const FarmTask& task);

}  // namespace velmora_farm
