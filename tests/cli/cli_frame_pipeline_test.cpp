// The command's frame pipeline: stages overlap, every frame goes through each
// stage once, the frames in flight stay bounded, a failure stops the run
// unless the stages take frame failures (a farm task), when the others go on,
// and a stop from another thread (an interrupt) lets the stages under way
// finish and ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame_pipeline.h"

namespace velmora_cli {
namespace {

// What the stages saw, and a way for one stage to wait for another.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<long> read, rendered, written;
    int in_flight = 0, most_in_flight = 0;

    void Note(std::vector<long>& stage, long frame) {
        std::lock_guard<std::mutex> lock(mutex);
        stage.push_back(frame);
        changed.notify_all();
    }
    bool Has(const std::vector<long>& stage, long frame) const {
        return std::find(stage.begin(), stage.end(), frame) != stage.end();
    }
    // Waits until `frame` reached `stage`; false when it never does (a
    // pipeline running its stages one after the other).
    bool WaitFor(const std::vector<long>& stage, long frame) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return Has(stage, frame); });
    }
};

// A frame whose one pixel carries its number through the stages.
FrameInputs Numbered(long frame) {
    FrameInputs in;
    in.foreground = Image(1, 1, PF_PixelFloat{1, float(frame), 0, 0});
    return in;
}

std::vector<long> Frames(long first, long last) {
    std::vector<long> f(size_t(last - first + 1));
    std::iota(f.begin(), f.end(), first);
    return f;
}

TEST(FramePipelineTest, ReadsAheadAndWritesBehindWhileAFrameRenders) {
    Log log;
    const std::vector<long> frames = Frames(1, 6);
    std::map<long, float> results;
    bool overlapped = true;
    FrameStages stages;
    stages.read = [&](size_t index, long frame) {
        EXPECT_EQ(frames[index], frame);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.most_in_flight = std::max(log.most_in_flight, ++log.in_flight);
        }
        log.Note(log.read, frame);
        return Numbered(frame);
    };
    stages.render = [&](long frame, FrameInputs in) {
        log.Note(log.rendered, frame);
        // This frame's render lasts until the next frame is being read and
        // the previous one written.
        const bool ahead = frame == frames.back() || log.WaitFor(log.read, frame + 1);
        const bool behind = frame == frames.front() || log.WaitFor(log.written, frame - 1);
        if (!ahead || !behind) {
            std::lock_guard<std::mutex> lock(log.mutex);
            overlapped = false;
        }
        Image out = std::move(in.foreground);
        out.pixels[0].green = out.pixels[0].red * 10;
        return out;
    };
    stages.write = [&](long frame, Image result, const ImageInfo&) {
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            results[frame] = result.pixels[0].green;
            --log.in_flight;
        }
        log.Note(log.written, frame);
    };
    RunFramePipeline(frames, 1, stages);

    EXPECT_TRUE(overlapped);
    EXPECT_EQ(log.read, frames);  // in order, once each
    std::vector<long> written = log.written;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, frames);
    for (long f : frames) EXPECT_EQ(results[f], float(f) * 10) << f;
    EXPECT_LE(log.most_in_flight, 3);
}

TEST(FramePipelineTest, SeveralJobsWriteEveryFrameOnceWithinTheBound) {
    for (int jobs : {2, 4}) {
        SCOPED_TRACE(jobs);
        Log log;
        const std::vector<long> frames = Frames(10, 40);
        FrameStages stages;
        stages.read = [&](size_t, long frame) {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.most_in_flight = std::max(log.most_in_flight, ++log.in_flight);
            return Numbered(frame);
        };
        stages.render = [&](long, FrameInputs in) { return std::move(in.foreground); };
        stages.write = [&](long frame, Image result, const ImageInfo&) {
            std::lock_guard<std::mutex> lock(log.mutex);
            EXPECT_EQ(result.pixels[0].red, float(frame));
            log.written.push_back(frame);
            --log.in_flight;
        };
        RunFramePipeline(frames, jobs, stages);
        std::sort(log.written.begin(), log.written.end());
        EXPECT_EQ(log.written, frames);
        EXPECT_LE(log.most_in_flight, jobs + 2);
    }
}

TEST(FramePipelineTest, AFailingStageStopsTheRunAndIsRethrown) {
    const char* stage_names[] = {"read", "render", "write"};
    for (const char* failing : stage_names) {
        SCOPED_TRACE(failing);
        const std::string name = failing;
        std::mutex mutex;
        std::vector<long> read, written;
        const std::vector<long> frames = Frames(1, 200);
        FrameStages stages;
        stages.read = [&](size_t, long frame) {
            if (name == "read" && frame == 5) throw std::runtime_error("read 5");
            std::lock_guard<std::mutex> lock(mutex);
            read.push_back(frame);
            return Numbered(frame);
        };
        stages.render = [&](long frame, FrameInputs in) {
            if (name == "render" && frame == 5) throw std::runtime_error("render 5");
            return std::move(in.foreground);
        };
        stages.write = [&](long frame, Image, const ImageInfo&) {
            if (name == "write" && frame == 5) throw std::runtime_error("write 5");
            std::lock_guard<std::mutex> lock(mutex);
            written.push_back(frame);
        };
        try {
            // One job: which frames may have gone how far is then certain.
            RunFramePipeline(frames, 1, stages);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), name + " 5");
        }
        // Stopped at the failure: at most the frames in flight read ahead,
        // nothing from frame 5 on written.
        EXPECT_LE(read.size(), 7u);
        for (long f : written) EXPECT_LT(f, 5) << f;
    }
}

TEST(FramePipelineTest, FramesThatFailAreHandedOverAndTheOthersGoOn) {
    const char* stage_names[] = {"read", "render", "write"};
    for (const char* failing : stage_names)
        for (int jobs : {1, 3}) {
            SCOPED_TRACE(std::string(failing) + ", " + std::to_string(jobs) + " jobs");
            const std::string name = failing;
            auto fails = [&](const char* stage, long frame) {
                return name == stage && (frame == 5 || frame == 9 || frame == 40);
            };
            std::mutex mutex;
            std::vector<long> written, failed;
            int all_started = 0;
            FrameStages stages;
            stages.read = [&](size_t, long frame) {
                if (fails("read", frame)) throw std::runtime_error("read");
                return Numbered(frame);
            };
            stages.render = [&](long frame, FrameInputs in) {
                if (fails("render", frame)) throw std::runtime_error("render");
                return std::move(in.foreground);
            };
            stages.write = [&](long frame, Image, const ImageInfo&) {
                if (fails("write", frame)) throw std::runtime_error("write");
                std::lock_guard<std::mutex> lock(mutex);
                written.push_back(frame);
            };
            stages.all_renders_started = [&] {
                std::lock_guard<std::mutex> lock(mutex);
                ++all_started;
            };
            stages.frame_failed = [&](long frame, std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), name);
                }
                std::lock_guard<std::mutex> lock(mutex);
                failed.push_back(frame);
            };
            RunFramePipeline(Frames(1, 40), jobs, stages);  // nothing thrown
            std::sort(written.begin(), written.end());
            std::sort(failed.begin(), failed.end());
            std::vector<long> rest = Frames(1, 39);
            rest.erase(
                std::remove_if(rest.begin(), rest.end(), [](long f) { return f == 5 || f == 9; }),
                rest.end());
            EXPECT_EQ(written, rest);
            EXPECT_EQ(failed, (std::vector<long>{5, 9, 40}));
            EXPECT_GE(all_started, 1);  // also when the last frame failed
        }
}

TEST(FramePipelineTest, AStopFromAnotherThreadEndsTheRunOnceTheStagesUnderWayFinish) {
    for (const bool farm_task : {false, true})
        for (int jobs : {1, 3}) {
            SCOPED_TRACE(std::string(farm_task ? "frame failures taken, " : "") +
                         std::to_string(jobs) + " jobs");
            PipelineStop stop;
            std::mutex mutex;
            std::condition_variable changed;
            bool stopped = false;
            std::vector<long> rendered, written;
            FrameStages stages;
            stages.read = [&](size_t, long frame) { return Numbered(frame); };
            stages.render = [&](long frame, FrameInputs in) {
                if (frame == 5) {
                    // The stop comes, from another thread, while this render
                    // is under way.
                    std::thread stopper(
                        [&] { stop.Stop(std::make_exception_ptr(std::runtime_error("stopped"))); });
                    stopper.join();
                    std::lock_guard<std::mutex> lock(mutex);
                    stopped = true;
                    changed.notify_all();
                }
                std::unique_lock<std::mutex> lock(mutex);
                // Renders of later frames that started before it are under
                // way when it comes, however the threads are scheduled.
                if (frame > 5) {
                    EXPECT_TRUE(
                        changed.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; }));
                }
                rendered.push_back(frame);
                return std::move(in.foreground);
            };
            stages.write = [&](long frame, Image, const ImageInfo&) {
                std::lock_guard<std::mutex> lock(mutex);
                written.push_back(frame);
            };
            if (farm_task) stages.frame_failed = [](long, std::exception_ptr) {};
            try {
                RunFramePipeline(Frames(1, 200), jobs, stages, &stop);
                ADD_FAILURE() << "not stopped";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "stopped");
            }
            // Frame 5 was rendered, and no render started after the stop:
            // of later frames, only those the other jobs' render threads had
            // under way. With one job the frames come in order, so 1 to 4
            // came before it; with several, a frame whose reader the machine
            // held off may be read after the stop and never rendered.
            std::sort(rendered.begin(), rendered.end());
            EXPECT_TRUE(std::binary_search(rendered.begin(), rendered.end(), 5L));
            EXPECT_LE(std::count_if(rendered.begin(), rendered.end(), [](long f) { return f > 5; }),
                      jobs - 1);
            if (jobs == 1) {
                EXPECT_EQ(rendered, Frames(1, 5));
            }
            for (long f : written) {
                EXPECT_TRUE(std::binary_search(rendered.begin(), rendered.end(), f)) << f;
            }
        }
}

TEST(FramePipelineTest, AStopBeforeTheRunStopsItAtItsStart) {
    PipelineStop stop;
    stop.Stop(std::make_exception_ptr(std::runtime_error("stopped")));
    int read = 0;
    FrameStages stages;
    stages.read = [&](size_t, long frame) {
        ++read;
        return Numbered(frame);
    };
    stages.render = [](long, FrameInputs in) { return std::move(in.foreground); };
    stages.write = [](long, Image, const ImageInfo&) {};
    EXPECT_THROW(RunFramePipeline(Frames(1, 10), 2, stages, &stop), std::runtime_error);
    EXPECT_EQ(read, 0);
}

}  // namespace
}  // namespace velmora_cli
