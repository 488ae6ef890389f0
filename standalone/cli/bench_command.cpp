#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line/cli_error.h"
#include "commands.h"
#include "driver/effect_driver.h"
#include "driver/image_file.h"
#include "driver/image_ops.h"
#include "driver/json_output.h"
#include "command_line/scene_options.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One read-and-write pass over a frame-sized float RGBA buffer on the
// threads the host iterates with: the cost every full-frame pass of the
// pipeline pays at least.
double PassMs(EffectDriver& driver, int width, int height) {
    const size_t rows = size_t(height), row_floats = size_t(width) * 4;
    std::vector<float> buffer(rows * row_floats, 0.5f);
    auto pass = [&](float k) {
        driver.ForHostBlocks(long(rows), [&](long begin, long end) {
            for (size_t y = size_t(begin); y < size_t(end); ++y) {
                float* p = buffer.data() + y * row_floats;
                for (size_t i = 0; i < row_floats; ++i) p[i] = p[i] * k + 0.001f;
            }
        });
    };
    pass(1.0f);  // first touch, thread start-up
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        const Clock::time_point t0 = Clock::now();
        pass(i % 2 ? 0.999f : 1.001f);
        times.push_back(Ms(Clock::now() - t0));
    }
    return Median(times);
}

}  // namespace

int RunBench(const BenchOptions& o) {
    // Each number is already in its range (velmora_options.cpp); the frame
    // size is bounded as a whole too.
    const int width = o.width, height = o.height;
    CheckFrameSize("--size", width, height);
    CheckDepth(o.depth);

    const Image fg = SyntheticForeground(width, height);

    DriverSettings settings;
    settings.plugin_path = PluginPath(o.plugin);
    settings.threads = o.threads;
    // As a render of a float (linear) or 8-bit (display-encoded) file would.
    settings.scene_gamma = o.depth == 32 ? 1.0 : 2.2;
    settings.foreground_collapse = true;  // no rasterization warning in the figures
    settings.depth = o.depth;
    settings.background = true;
    settings.count_passes = true;
    EffectDriver driver(settings);
    driver.SetBackground(SyntheticBackground(width, height));
    (void)ApplyControlChanges(driver, o.changes);  // the figures, not the warnings
    if (!o.view.empty()) driver.Set("View=" + o.view);

    driver.Render(fg, nullptr, 0);  // warm-up: first touch of memory, thread start-up
    std::vector<double> times;
    for (int f = 0; f < o.frames; ++f) {
        Image frame_fg = fg;  // the copy is the host's layer, made before the clock starts
        const Clock::time_point t0 = Clock::now();
        const Image out = driver.Render(std::move(frame_fg), nullptr, f);
        times.push_back(Ms(Clock::now() - t0));
    }
    BenchFigures f;
    f.width = width;
    f.height = height;
    f.depth = o.depth;
    f.threads = driver.HostThreads();
    f.frames = o.frames;
    f.median_ms = Median(times);
    f.min_ms = *std::min_element(times.begin(), times.end());
    f.megapixels_per_second = double(width) * height / (f.median_ms * 1000.0);
    f.passes = driver.LastFramePasses();
    f.pass_ms = PassMs(driver, width, height);
    f.floor_ms = double(f.passes) * f.pass_ms;
    f.ratio = f.floor_ms > 0 ? f.median_ms / f.floor_ms : 0.0;

    if (o.json) {
        std::fputs(BenchJson(f).c_str(), stdout);
    } else {
        std::printf("%d frames at %dx%d, %s, %d threads\n", f.frames, width, height,
                    o.depth == 32 ? "float" : "8-bit", f.threads);
        std::printf("median %.2f ms, minimum %.2f ms, %.1f megapixels/s\n", f.median_ms, f.min_ms,
                    f.megapixels_per_second);
        std::printf("floor %.2f ms (%ld passes x %.3f ms), median/floor %.2f\n", f.floor_ms, f.passes,
                    f.pass_ms, f.ratio);
    }
    return kExitOk;
}

}  // namespace velmora_cli
