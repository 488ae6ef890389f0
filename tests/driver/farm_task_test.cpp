// Which frames each task of a farm's job array renders: together the tasks
// render every frame exactly once, in contiguous, nearly equal chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "farm_task.h"

namespace {

using velmora_farm::FarmTask;

TEST(FarmTaskTest, TheTasksRenderEveryFrameOnceInNearlyEqualChunks) {
    struct Case {
        long frames, tasks;
    } cases[] = {{12, 4}, {12, 5}, {1, 1}, {7, 7}, {3, 8}, {0, 3}, {100, 7}, {10, 1}, {1000, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.tasks) + " tasks");
        std::vector<long> frames(size_t(c.frames));
        std::iota(frames.begin(), frames.end(), 101);  // numbering need not start at 0 or 1
        std::vector<long> all;
        size_t smallest = frames.size(), largest = 0;
        for (long i = 1; i <= c.tasks; ++i) {
            const std::vector<long> chunk = velmora_farm::TaskFrames(frames, FarmTask{i, c.tasks});
            for (size_t k = 1; k < chunk.size(); ++k) EXPECT_EQ(chunk[k], chunk[k - 1] + 1);
            smallest = std::min(smallest, chunk.size());
            largest = std::max(largest, chunk.size());
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(all, frames);  // in order, each once
        EXPECT_LE(largest - smallest, 1u);
    }
    // The chunks of 10 frames over 4 tasks, as a farm's log shows them.
    const std::vector<long> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(velmora_farm::TaskFrames(ten, FarmTask{1, 4}), (std::vector<long>{1, 2}));
    EXPECT_EQ(velmora_farm::TaskFrames(ten, FarmTask{2, 4}), (std::vector<long>{3, 4, 5}));
    EXPECT_EQ(velmora_farm::TaskFrames(ten, FarmTask{4, 4}), (std::vector<long>{8, 9, 10}));
}

}  // namespace
