// A sequence's frames through three overlapped stages: while one frame
// renders, the next is read and the one before is written, so a sequence runs
// at the pace of its slowest stage rather than the sum of the three. Each
// stage runs up to `jobs` frames at once; at most jobs + 2 frames are in
// flight, which bounds the memory frames waiting between stages hold.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/image_file.h"

namespace velmora_cli {

using namespace velmora_driver;

// What a frame's render needs from disk.
struct FrameInputs {
    Image foreground;
    ImageInfo foreground_info;        // what the write keeps of the file (metadata)
    std::optional<Image> background;  // a background sequence's frame
};

struct FrameStages {
    // `index` is the frame's place in the list. Frames are read in order.
    std::function<FrameInputs(size_t index, long frame)> read;
    std::function<Image(long frame, FrameInputs inputs)> render;
    // Writes the finished frame where it belongs (and only complete), with
    // what was read of its foreground file.
    std::function<void(long frame, Image result, const ImageInfo& foreground_info)> write;
    // Optional: after a render, once every frame has started rendering (what
    // is kept for the next frame can go before the last writes).
    std::function<void()> all_renders_started;
    // Optional: a frame whose stage fails is handed here with its exception
    // and dropped, and the other frames go on (a farm task renders what it
    // can). Without it the first failure stops the run.
    std::function<void(long frame, std::exception_ptr error)> frame_failed;
};

// Stops a run from any thread (an interrupt's watch): after Stop no frame
// starts a stage, the stages under way finish, and RunFramePipeline throws
// `why` once every thread has finished, whether or not the stages take frame
// failures. A stop before the run stops it at its start.
class PipelineStop {
public:
    void Stop(std::exception_ptr why);

private:
    friend void RunFramePipeline(const std::vector<long>&, int, const FrameStages&, PipelineStop*);
    std::mutex mutex_;
    std::exception_ptr why_;
    std::function<void(std::exception_ptr)> running_;  // the run's own stop, while it runs
};

// Runs every frame of `frames` through the stages. Unless the stages take
// frame failures themselves, the first failure of any stage stops the
// others at their next frame; it is rethrown once every thread has
// finished, and frames not yet written are dropped. So does a `stop`.
void RunFramePipeline(const std::vector<long>& frames, int jobs, const FrameStages& stages,
                      PipelineStop* stop = nullptr);

}  // namespace velmora_cli
