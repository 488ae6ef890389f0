// What the open hosts' front ends cost per 1080p frame over the effect's own
// render: the driver rendering a frame as `velmora render` does (float, and
// 8-bit), against the GEGL operation run by GEGL itself and the frei0r
// mixer's update as a frei0r host calls it. Each iteration changes Wrap
// Width between two values, so that every frame is rendered anew (GEGL would
// serve an unchanged frame from its cache). The goal is an overhead under
// 10% for each host; scripts/bench-open-hosts.sh runs it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}
#include <gegl.h>

#include "driver/effect_driver.h"
#include "driver/open_host.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const double kWrapWidths[2] = {100, 120};

// A keyed element with soft edges over a textured plate, straight RGBA.
float Channel(int layer, int x, int y, int c) {
    if (layer == 0) {
        if (c == 3) {
            const int dx = x - kWidth / 2, dy = y - kHeight / 2;
            const double d = (double(dx) * dx + double(dy) * dy) / (400.0 * 400.0);
            return d < 0.9 ? 1.0f : d > 1.1 ? 0.0f : float((1.1 - d) / 0.2);
        }
        return float((x * (c + 1) + y) % 200 + 30) / 255.0f;
    }
    if (c == 3) return 1.0f;
    return ((x / 32 + y / 32) % 2 ? 230.0f : 25.0f) / 255.0f;
}

velmora_driver::Image Layer(int layer) {
    std::vector<PF_Pixel> bytes(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto byte = [&](int c) { return A_u_char(Channel(layer, x, y, c) * 255.0f + 0.5f); };
            bytes[size_t(y) * kWidth + x] = PF_Pixel{byte(3), byte(0), byte(1), byte(2)};
        }
    return velmora_driver::Image::From8(kWidth, kHeight, bytes);
}

std::vector<float> Rgba(const velmora_driver::Image& image) {
    std::vector<float> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (const PF_PixelFloat& p : image.pixels)
        for (float v : {p.red, p.green, p.blue, p.alpha}) rgba.push_back(v);
    return rgba;
}

std::vector<std::uint32_t> Rgba8(const velmora_driver::Image& image) {
    std::vector<std::uint32_t> frame(image.pixels.size());
    auto* bytes = reinterpret_cast<unsigned char*>(frame.data());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const PF_Pixel p = standin::ToPixel8(image.pixels[i]);
        bytes[4 * i] = p.red;
        bytes[4 * i + 1] = p.green;
        bytes[4 * i + 2] = p.blue;
        bytes[4 * i + 3] = p.alpha;
    }
    return frame;
}

// The effect's render alone, as `velmora render` runs it for each frame: a
// still background set once, the frame read handed over whole.
class CommandRender {
public:
    explicit CommandRender(int depth) : driver_(Settings(depth)) {
        driver_.SetBackground(Layer(1));
        wrap_width_ = driver_.Find("Wrap Width", "benchmark");
    }
    void Frame(long n) {
        driver_.SetControl(wrap_width_, standin::NumberText(kWrapWidths[n % 2], false));
        benchmark::DoNotOptimize(driver_.RenderViews(foreground_, nullptr, 0, {0}));
    }

private:
    static velmora_driver::DriverSettings Settings(int depth) {
        velmora_driver::DriverSettings settings;
        settings.plugin_path = VELMORA_PLUGIN_PATH;
        settings.background = true;
        settings.foreground_collapse = settings.background_collapse = true;
        settings.depth = depth;
        settings.scene_gamma = depth == 8 ? 2.2 : 1.0;
        return settings;
    }
    velmora_driver::EffectDriver driver_;
    const std::shared_ptr<const velmora_driver::Image> foreground_ =
        std::make_shared<const velmora_driver::Image>(Layer(0));
    PF_ParamIndex wrap_width_ = 0;
};

// velmora:light-wrap in GEGL: buffers in, the node blitted out.
class GeglHost {
public:
    // `new_input`: the input's pixels change before every frame, as in a
    // sequence, rather than only a property.
    explicit GeglHost(bool new_input) : new_input_(new_input) {
        setenv("GEGL_PATH", VELMORA_BINARY_DIR "/gegl:" VELMORA_GEGL_PLUGINSDIR, 1);
        gegl_init(nullptr, nullptr);
        const GeglRectangle frame{0, 0, kWidth, kHeight};
        for (int layer = 0; layer < 2; ++layer) {
            layers_[layer] = gegl_buffer_new(&frame, Format());
            const std::vector<float> rgba = Rgba(Layer(layer));
            gegl_buffer_set(layers_[layer], &frame, 0, Format(), rgba.data(), GEGL_AUTO_ROWSTRIDE);
        }
        // Two elements that differ in every pixel's colour, in turn.
        for (int k = 0; k < 2; ++k) {
            elements_[k] = Rgba(Layer(0));
            for (size_t i = 0; k == 1 && i + 3 < elements_[k].size(); i += 4)
                std::swap(elements_[k][i], elements_[k][i + 2]);
        }
        graph_ = gegl_node_new();
        GeglNode* input = gegl_node_new_child(graph_, "operation", "gegl:buffer-source", "buffer",
                                              layers_[0], nullptr);
        GeglNode* aux = gegl_node_new_child(graph_, "operation", "gegl:buffer-source", "buffer",
                                            layers_[1], nullptr);
        wrap_ = gegl_node_new_child(graph_, "operation", "velmora:light-wrap", nullptr);
        sink_ =
            gegl_node_new_child(graph_, "operation", "gegl:buffer-sink", "buffer", &result_, nullptr);
        ready_ = gegl_node_connect_to(input, "output", wrap_, "input") &&
                 gegl_node_connect_to(aux, "output", wrap_, "aux") &&
                 gegl_node_connect_to(wrap_, "output", sink_, "input");
    }
    ~GeglHost() {
        g_object_unref(graph_);
        for (GeglBuffer* layer : layers_) g_object_unref(layer);
    }
    const char* Unavailable() const {
        return ready_ ? nullptr : "velmora:light-wrap is not available";
    }
    // Untimed: what the host's source did before the frame.
    void BeforeFrame(long n) {
        if (!new_input_) return;
        const GeglRectangle frame{0, 0, kWidth, kHeight};
        gegl_buffer_set(layers_[0], &frame, 0, Format(), elements_[n % 2].data(),
                        GEGL_AUTO_ROWSTRIDE);
    }
    // The frame as GEGL's consumers take it (gegl:save, a display): the
    // node's result buffer, not a copy of it, as `velmora render`'s render
    // time leaves out the file it writes.
    void Frame(long n) {
        gegl_node_set(wrap_, "wrap-width", kWrapWidths[n % 2], nullptr);
        gegl_node_process(sink_);
        benchmark::DoNotOptimize(result_);
        if (result_) g_object_unref(result_);
        result_ = nullptr;
    }

private:
    static const Babl* Format() { return babl_format("RGBA float"); }
    bool new_input_;
    std::vector<float> elements_[2];
    GeglBuffer* layers_[2] = {nullptr, nullptr};
    GeglNode* graph_ = nullptr;
    GeglNode* wrap_ = nullptr;
    GeglNode* sink_ = nullptr;
    GeglBuffer* result_ = nullptr;
    bool ready_ = false;
};

// velmora_light_wrap as MLT and GStreamer call it: one update per frame.
class Frei0rHost {
public:
    Frei0rHost() {
        library_ = dlopen(VELMORA_BINARY_DIR "/frei0r/velmora_light_wrap.so", RTLD_NOW);
        if (!library_) {
            unavailable_ = dlerror();
            return;
        }
        auto init = reinterpret_cast<int (*)()>(dlsym(library_, "f0r_init"));
        auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(
            dlsym(library_, "f0r_construct"));
        destruct_ = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(library_, "f0r_destruct"));
        set_ = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(
            dlsym(library_, "f0r_set_param_value"));
        update_ =
            reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*, const uint32_t*,
                                      const uint32_t*, uint32_t*)>(dlsym(library_, "f0r_update2"));
        auto plugin_info =
            reinterpret_cast<void (*)(f0r_plugin_info_t*)>(dlsym(library_, "f0r_get_plugin_info"));
        auto param_info =
            reinterpret_cast<void (*)(f0r_param_info_t*, int)>(dlsym(library_, "f0r_get_param_info"));
        if (!init || !construct || !destruct_ || !set_ || !update_ || !plugin_info || !param_info ||
            !init()) {
            unavailable_ = "f0r_init failed";
            return;
        }
        f0r_plugin_info_t plugin{};
        plugin_info(&plugin);
        for (int i = 0; i < plugin.num_params; ++i) {
            f0r_param_info_t param{};
            param_info(&param, i);
            if (std::string(param.name) == "Wrap Width") wrap_width_ = i;
        }
        instance_ = construct(kWidth, kHeight);
        if (!instance_ || wrap_width_ < 0) unavailable_ = "no instance with a Wrap Width";
    }
    ~Frei0rHost() {
        if (instance_) destruct_(instance_);
    }
    const char* Unavailable() const { return unavailable_; }
    // Each frame's layers are converted anyway, but for a plate that stays.
    void BeforeFrame(long) {}
    void Frame(long n) {
        double p = kWrapWidths[n % 2] / 500.0;  // its slider runs 0 to 500
        set_(instance_, &p, wrap_width_);
        update_(instance_, double(n) / 25.0, foreground_.data(), background_.data(), nullptr,
                out_.data());
        benchmark::DoNotOptimize(out_.data());
    }

private:
    void* library_ = nullptr;
    const char* unavailable_ = nullptr;
    void (*destruct_)(f0r_instance_t) = nullptr;
    void (*set_)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update_)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                    uint32_t*) = nullptr;
    f0r_instance_t instance_ = nullptr;
    int wrap_width_ = -1;
    const std::vector<std::uint32_t> foreground_ = Rgba8(Layer(0)), background_ = Rgba8(Layer(1));
    std::vector<std::uint32_t> out_ = std::vector<std::uint32_t>(foreground_.size());
};

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A host's frame and the command's frame at the same depth, one after the
// other in every iteration (which goes first alternates), so that each pair
// meets the same load on a shared machine. The time reported is the host's;
// the counters are each side's median and the host's overhead, the median of
// the pairs' ratios.
template <typename Host, typename... HostArguments>
void Paired(benchmark::State& state, int depth, HostArguments... arguments) {
    Host host(arguments...);
    if (const char* why = host.Unavailable()) {
        state.SkipWithError(why);
        return;
    }
    CommandRender command(depth);
    host.Frame(1);  // the first frame sets up what the others reuse, in both
    command.Frame(1);
    std::vector<double> host_ms, command_ms, ratios;
    long n = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::duration host_time{}, command_time{};
        host.BeforeFrame(n);
        for (int side = 0; side < 2; ++side) {
            const auto start = Clock::now();
            if ((side + n) % 2 == 0) {
                host.Frame(n);
                host_time = Clock::now() - start;
            } else {
                command.Frame(n);
                command_time = Clock::now() - start;
            }
        }
        ++n;
        state.SetIterationTime(std::chrono::duration<double>(host_time).count());
        host_ms.push_back(Milliseconds(host_time));
        command_ms.push_back(Milliseconds(command_time));
        ratios.push_back(host_ms.back() / command_ms.back());
    }
    state.counters["host_ms"] = Median(host_ms);
    state.counters["render_ms"] = Median(command_ms);
    state.counters["overhead_pct"] = 100 * (Median(ratios) - 1);
}

// 0: a property changes every frame, the layers stay (a user at a slider);
// 1: a new input every frame too (a sequence).
void BM_GeglOverFloatRender(benchmark::State& state) {
    Paired<GeglHost>(state, 32, state.range(0) != 0);
}
BENCHMARK(BM_GeglOverFloatRender)
    ->ArgName("new_input")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_Frei0rOverEightBitRender(benchmark::State& state) { Paired<Frei0rHost>(state, 8); }
BENCHMARK(BM_Frei0rOverEightBitRender)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
