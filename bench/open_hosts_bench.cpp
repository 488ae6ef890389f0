// What the open hosts' front ends cost per 1080p frame over the effect's own
// render: the driver rendering a frame as `velmora render` does (float, and
// 8-bit), against the GEGL operation run by GEGL itself and the frei0r
// mixer's update as a frei0r host calls it. Each iteration changes Wrap
// Width between two values, so that every frame is rendered anew (GEGL would
// serve an unchanged frame from its cache). The goal is an overhead under
// 10% for each host.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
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

velmora_cli::Image Layer(int layer) {
    std::vector<PF_Pixel> bytes(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto byte = [&](int c) { return A_u_char(Channel(layer, x, y, c) * 255.0f + 0.5f); };
            bytes[size_t(y) * kWidth + x] = PF_Pixel{byte(3), byte(0), byte(1), byte(2)};
        }
    return velmora_cli::Image::From8(kWidth, kHeight, bytes);
}

std::vector<float> Rgba(const velmora_cli::Image& image) {
    std::vector<float> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (const PF_PixelFloat& p : image.pixels)
        for (float v : {p.red, p.green, p.blue, p.alpha}) rgba.push_back(v);
    return rgba;
}

std::vector<std::uint32_t> Rgba8(const velmora_cli::Image& image) {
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

// The effect's render alone, as `velmora render` runs it for each frame.
void BM_VelmoraRender(benchmark::State& state) {
    const int depth = int(state.range(0));
    velmora_cli::DriverSettings settings;
    settings.plugin_path = VELMORA_PLUGIN_PATH;
    settings.background = true;
    settings.foreground_collapse = settings.background_collapse = true;
    settings.depth = depth;
    settings.scene_gamma = depth == 8 ? 2.2 : 1.0;
    velmora_cli::EffectDriver driver(settings);
    driver.SetBackground(Layer(1));
    const velmora_cli::Image foreground = Layer(0);
    const PF_ParamIndex wrap_width = driver.Find("Wrap Width", "benchmark");
    long n = 0;
    for (auto _ : state) {
        driver.SetControl(wrap_width, standin::NumberText(kWrapWidths[n++ % 2], false));
        benchmark::DoNotOptimize(driver.Render(foreground, nullptr, 0));
    }
}
BENCHMARK(BM_VelmoraRender)->Arg(32)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// velmora:light-wrap in GEGL: buffers in, the node blitted out.
void BM_GeglOperation(benchmark::State& state) {
    setenv("GEGL_PATH", VELMORA_BINARY_DIR "/gegl:" VELMORA_GEGL_PLUGINSDIR, 1);
    gegl_init(nullptr, nullptr);
    const Babl* format = babl_format("RGBA float");
    const GeglRectangle frame{0, 0, kWidth, kHeight};
    GeglBuffer* layers[2];
    for (int layer = 0; layer < 2; ++layer) {
        layers[layer] = gegl_buffer_new(&frame, format);
        const std::vector<float> rgba = Rgba(Layer(layer));
        gegl_buffer_set(layers[layer], &frame, 0, format, rgba.data(), GEGL_AUTO_ROWSTRIDE);
    }
    GeglNode* graph = gegl_node_new();
    GeglNode* input = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer",
                                          layers[0], nullptr);
    GeglNode* aux = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer",
                                        layers[1], nullptr);
    GeglNode* wrap = gegl_node_new_child(graph, "operation", "velmora:light-wrap", nullptr);
    if (!gegl_node_connect_to(input, "output", wrap, "input") ||
        !gegl_node_connect_to(aux, "output", wrap, "aux")) {
        state.SkipWithError("velmora:light-wrap is not available");
        return;
    }
    std::vector<float> out(size_t(kWidth) * kHeight * 4);
    long n = 0;
    for (auto _ : state) {
        gegl_node_set(wrap, "wrap-width", kWrapWidths[n++ % 2], nullptr);
        gegl_node_blit(wrap, 1.0, &frame, format, out.data(), GEGL_AUTO_ROWSTRIDE,
                       GEGL_BLIT_DEFAULT);
        benchmark::DoNotOptimize(out.data());
    }
    g_object_unref(graph);
    for (GeglBuffer* layer : layers) g_object_unref(layer);
}
BENCHMARK(BM_GeglOperation)->Unit(benchmark::kMillisecond)->UseRealTime();

// velmora_light_wrap as MLT and GStreamer call it: one update per frame.
void BM_Frei0rMixer(benchmark::State& state) {
    void* library = dlopen(VELMORA_BINARY_DIR "/frei0r/velmora_light_wrap.so", RTLD_NOW);
    if (!library) {
        state.SkipWithError(dlerror());
        return;
    }
    auto init = reinterpret_cast<int (*)()>(dlsym(library, "f0r_init"));
    auto construct =
        reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(library, "f0r_construct"));
    auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(library, "f0r_destruct"));
    auto set = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(
        dlsym(library, "f0r_set_param_value"));
    auto update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*,
                                            const uint32_t*, const uint32_t*, uint32_t*)>(
        dlsym(library, "f0r_update2"));
    if (!init || !init()) {
        state.SkipWithError("f0r_init failed");
        return;
    }
    f0r_instance_t instance = construct(kWidth, kHeight);
    const std::vector<std::uint32_t> foreground = Rgba8(Layer(0)), background = Rgba8(Layer(1));
    std::vector<std::uint32_t> out(foreground.size());
    auto plugin_info =
        reinterpret_cast<void (*)(f0r_plugin_info_t*)>(dlsym(library, "f0r_get_plugin_info"));
    auto param_info =
        reinterpret_cast<void (*)(f0r_param_info_t*, int)>(dlsym(library, "f0r_get_param_info"));
    f0r_plugin_info_t plugin{};
    plugin_info(&plugin);
    int wrap_width = -1;  // its slider runs 0 to 500
    for (int i = 0; i < plugin.num_params; ++i) {
        f0r_param_info_t param{};
        param_info(&param, i);
        if (std::string(param.name) == "Wrap Width") wrap_width = i;
    }
    long n = 0;
    for (auto _ : state) {
        double p = kWrapWidths[n % 2] / 500.0;
        set(instance, &p, wrap_width);
        update(instance, double(n++) / 25.0, foreground.data(), background.data(), nullptr,
               out.data());
        benchmark::DoNotOptimize(out.data());
    }
    destruct(instance);
}
BENCHMARK(BM_Frei0rMixer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
