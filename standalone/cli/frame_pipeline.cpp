/*
 * Runs frames through read, render and write with up to `jobs` threads per stage and a queue
 * between neighbouring stages. One mutex guards the queues, counters and stop flag, one condition
 * variable announces their changes, and the stage callbacks run with that mutex released. A reader
 * takes a token before it reads; renderers and writers end once the stage before has ended and its
 * queue is empty. A failure that stops the run, or an outside stop, sets the flag, and the first
 * such exception is rethrown on the caller's thread after the joins.
 */
#include "frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora_cli {

namespace {

struct ReadFrame {
    long frame;
    FrameInputs inputs;
};

struct RenderedFrame {
    long frame;
    Image result;
    ImageInfo foreground_info;
};

class Pipeline {
public:
    // A `jobs` below 1 counts as 1, which gives 3 tokens, one frame for each stage; 4 jobs give 6.
    // `frames` and `stages` are kept by reference and must outlive the run.
    Pipeline(const std::vector<long>& frames, int jobs, const FrameStages& stages)
        : frames_(frames), jobs_(std::max(1, jobs)), stages_(stages), tokens_(jobs_ + 2) {}

    void Run() {
        std::vector<std::thread> threads;
        try {
            for (int j = 0; j < jobs_ && !frames_.empty(); ++j) {
                threads.emplace_back([this] { Guarded([this] { ReadLoop(); }); });
                threads.emplace_back([this] { Guarded([this] { RenderLoop(); }); });
                threads.emplace_back([this] { Guarded([this] { WriteLoop(); }); });
            }
        } catch (...) {
            // If a thread cannot be started, those already running must be told to stop: they
            // could otherwise wait for a done count of jobs_ that is never reached, and the joins
            // below would hang.
            Fail(std::current_exception());
        }
        for (std::thread& t : threads) t.join();
        if (error_) std::rethrow_exception(error_);
    }

    void Fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = e;
        stop_ = true;
        changed_.notify_all();
    }

private:
    template <typename Loop>
    void Guarded(const Loop& loop) {
        try {
            loop();
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // Runs one stage of `frame`. False when it failed and the stages take
    // frame failures (the frame's token is then given back); other failures
    // go on to stop the run.
    template <typename Stage>
    bool Attempt(long frame, const Stage& stage) {
        if (!stages_.frame_failed) {
            stage();
            return true;
        }
        try {
            stage();
            return true;
        } catch (...) {
            // Called without the mutex on the failing stage's thread, so calls for different
            // frames can overlap. An exception thrown from it leaves Attempt and stops the run.
            stages_.frame_failed(frame, std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++tokens_;
        changed_.notify_all();
        return false;
    }

    // After a render, or in place of one that will never come (`count`):
    // once every frame has started rendering, what is kept for the next can go.
    void RenderEnded(bool count) {
        bool all_started = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count) ++renders_started_;
            all_started = renders_started_ == frames_.size();
        }
        // With 3 frames of which the last cannot be read, two renders bring the count to 2 and the
        // failed read brings it to 3, so the callback still comes. It can come more than once:
        // with 2 jobs, the last two renders may both end after the count is full.
        if (all_started && stages_.all_renders_started) stages_.all_renders_started();
    }

    // A token for each frame in flight, taken before it is read and given
    // back once it is written.
    void ReadLoop() {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return stop_ || tokens_ > 0 || next_read_ >= frames_.size(); });
                if (stop_ || next_read_ >= frames_.size()) {
                    ++readers_done_;
                    changed_.notify_all();
                    return;
                }
                --tokens_;
                index = next_read_++;
            }
            std::optional<ReadFrame> item;
            if (!Attempt(frames_[index], [&] {
                    item.emplace(ReadFrame{frames_[index], stages_.read(index, frames_[index])});
                })) {
                // Its render will never start: it counts as started, so that
                // the last render still knows it is the last.
                RenderEnded(true);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            read_.push_back(std::move(*item));
            changed_.notify_all();
        }
    }

    void RenderLoop() {
        for (;;) {
            std::optional<ReadFrame> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return stop_ || !read_.empty() || readers_done_ == jobs_; });
                // Without a stop, an empty queue here means that every reader has ended, each
                // after queueing what it had read, so nothing more can come. On a stop, frames
                // still queued are dropped.
                if (stop_ || read_.empty()) {
                    ++renderers_done_;
                    changed_.notify_all();
                    return;
                }
                item.emplace(std::move(read_.front()));
                read_.pop_front();
                // Counted before the render and under the lock that takes the frame, so that a
                // render ending on another thread already sees this one as started.
                ++renders_started_;
            }
            std::optional<RenderedFrame> done;
            const bool rendered = Attempt(item->frame, [&] {
                ImageInfo info = item->inputs.foreground_info;
                done.emplace(RenderedFrame{item->frame,
                                           stages_.render(item->frame, std::move(item->inputs)),
                                           std::move(info)});
            });
            item.reset();
            RenderEnded(false);
            if (!rendered) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            rendered_.push_back(std::move(*done));
            changed_.notify_all();
        }
    }

    void WriteLoop() {
        for (;;) {
            std::optional<RenderedFrame> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(
                    lock, [&] { return stop_ || !rendered_.empty() || renderers_done_ == jobs_; });
                if (stop_ || rendered_.empty()) return;
                item.emplace(std::move(rendered_.front()));
                rendered_.pop_front();
            }
            Attempt(item->frame, [&] {
                stages_.write(item->frame, std::move(item->result), item->foreground_info);
            });
            item.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            ++tokens_;
            changed_.notify_all();
        }
    }

    const std::vector<long>& frames_;
    // Must stay declared before tokens_, whose initial value is computed from it.
    const int jobs_;
    const FrameStages& stages_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int tokens_;
    size_t next_read_ = 0;
    size_t renders_started_ = 0;
    int readers_done_ = 0;
    int renderers_done_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::deque<ReadFrame> read_;
    std::deque<RenderedFrame> rendered_;
};

}  // namespace

void PipelineStop::Stop(std::exception_ptr why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!why_) why_ = why;
    // Takes the pipeline's mutex while holding the stop's own, in that order. Holding the latter
    // keeps the run from unregistering, and so the pipeline from being destroyed, until Fail
    // returns.
    if (running_) running_(why_);
}

void RunFramePipeline(const std::vector<long>& frames, int jobs, const FrameStages& stages,
                      PipelineStop* stop) {
    Pipeline pipeline(frames, jobs, stages);
    // The run's stop is reachable only while the pipeline exists.
    struct Reachable {
        PipelineStop* stop;
        Reachable(PipelineStop* s, Pipeline& pipeline) : stop(s) {
            if (!stop) return;
            std::lock_guard<std::mutex> lock(stop->mutex_);
            stop->running_ = [&pipeline](std::exception_ptr why) { pipeline.Fail(why); };
            // A stop made before the run found no running_ to call, so its reason is handed on
            // here and the threads end at their first check. why_ is not cleared, so the same
            // PipelineStop also stops later runs.
            if (stop->why_) pipeline.Fail(stop->why_);
        }
        ~Reachable() {
            if (!stop) return;
            std::lock_guard<std::mutex> lock(stop->mutex_);
            stop->running_ = nullptr;
        }
    } reachable(stop, pipeline);
    pipeline.Run();
}

}  // namespace velmora_cli
