// velmora_light_wrap, the effect as a frei0r mixer2 plug-in (MLT, and so
// Shotcut; GStreamer's frei0r-mixer-velmora-light-wrap): the first input is
// the layer carrying the effect, the second the layer chosen as Background
// Layer, both 8-bit RGBA with straight alpha, and the output the effect's
// layer alone. Built a second time as velmora_light_wrap_composite
// (VELMORA_FREI0R_COMPOSITE), a mixer in the order Kdenlive's compositions
// and frei0r's blend mixers take: the first input is the plate (the lower
// track), the second the element, and the output the wrapped element over
// the plate, as `velmora render --composite` writes it. The time the host
// passes is not used: a frame's look is its parameters', which hosts animate.
// frei0r.h declares its functions without C linkage.
extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/composite.h"
#include "driver/open_host.h"
#include "driver/parallel_range.h"
#include "parameter_map.h"
#include "strip_detector.h"

namespace {

using velmora_driver::OpenHostControl;

#if VELMORA_FREI0R_COMPOSITE
constexpr bool kComposite = true;
constexpr const char* kPluginName = "velmora_light_wrap_composite";
constexpr const char* kPluginExplanation =
    "Velmora light wrap, composited: the second input, its edges wrapped in the blurred light "
    "of the first, over the first";
#else
constexpr bool kComposite = false;
constexpr const char* kPluginName = "velmora_light_wrap";
constexpr const char* kPluginExplanation =
    "Velmora light wrap: wraps the first input's edges in the blurred light of the second";
#endif

// The host's inputs as the effect's layers.
const std::uint32_t* ElementOf(const velmora_frei0r::FrameBuffers& b) {
    return kComposite ? b.second : b.first;
}
const std::uint32_t* PlateOf(const velmora_frei0r::FrameBuffers& b) {
    return kComposite ? b.first : b.second;
}

struct PluginState {
    std::string effect_module;
    std::vector<OpenHostControl> controls;
    // The plug-in's parameters: one per control in panel order, then one
    // more per control whose name is not its label, under the label, which
    // projects and pipelines made before (MLT's "Tint / Saturation",
    // GStreamer's tint---saturation) still name.
    std::vector<std::string> names;
    std::vector<std::string> explanations;
    std::vector<size_t> control_of;
};
PluginState* g_plugin = nullptr;
// An address inside this library: hosts load many frei0r plug-ins, and the
// exported names may be bound to another's.
const char g_plugin_file_anchor = 0;

// What the effect shows the user, what the plug-in has to say, and the
// effect's developer diagnostics (each once) go to standard error: frei0r
// hosts have no other way to the user, and their standard output may carry
// the frames.
void Tell(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kPluginName, text.c_str()); }

struct Instance {
    unsigned width, height;
    std::vector<double> parameters;  // each control's, as the host set it, in [0, 1]
    // Each parameter as last set under its own name: a host that sets every
    // parameter again (its defaults too) changes a control only through the
    // name whose value changed.
    std::vector<double> as_set;
    // frei0r gives an instance one thread at a time; MLT's strips come at
    // once, so they wait here to be told apart.
    std::mutex mutex;
    velmora_frei0r::StripDetector strips;
    bool told_cut = false;
    // The instance's effect instance, kept from one frame to the next.
    velmora_driver::OpenHostRenderer renderer;
    // The last background as the host passed it and as the effect took it:
    // a still plate is converted once. Hosts may pass the same buffer with
    // new pixels, so its content, not its address, tells.
    std::vector<std::uint32_t> background_passed;
    std::shared_ptr<const velmora_driver::Image> background;

    Instance(unsigned w, unsigned h)
        : width(w),
          height(h),
          strips(std::size_t(w) * h),
          renderer(g_plugin->effect_module, g_plugin->controls, velmora_driver::OncePerProcess(Tell),
                   velmora_driver::OncePerProcess(Tell)) {}
    std::size_t Pixels() const { return std::size_t(width) * height; }
};

std::string Explanation(const OpenHostControl& c) {
    switch (c.kind) {
    case OpenHostControl::Kind::kCheckbox: return c.label;
    case OpenHostControl::Kind::kPopup: {
        std::string text = "0 to 1 picks:";
        for (size_t k = 0; k < c.choices.size(); ++k) text += (k ? ", " : " ") + c.choices[k].name;
        return text;
    }
    case OpenHostControl::Kind::kSlider: break;
    }
    return "0 to 1 is " + standin::NumberText(c.slider_min, true) + " to " +
           standin::NumberText(c.slider_max, true) + " (beyond it up to " +
           standin::NumberText(c.valid_min, true) + " to " + standin::NumberText(c.valid_max, true) +
           ")";
}

// A frame's rows at a time, on every core: a 1080p frame is two million
// pixels each way.
constexpr std::size_t kPixelsPerBlock = 16384;

velmora_driver::Image FromRgba(const std::uint32_t* frame, unsigned width, unsigned height) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame);
    velmora_driver::Image image = velmora_driver::Image::Uninitialised(int(width), int(height));
    velmora_driver::ParallelRange(
        0, image.pixels.size(), kPixelsPerBlock, [&](size_t begin, size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                image.pixels[i] = standin::FromPixel8(
                    PF_Pixel{bytes[4 * i + 3], bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]});
        });
    image.from_8bit = true;
    return image;
}

void ToRgba(const velmora_driver::Image& image, std::uint32_t* frame) {
    auto* bytes = reinterpret_cast<unsigned char*>(frame);
    velmora_driver::ParallelRange(0, image.pixels.size(), kPixelsPerBlock,
                                  [&](size_t begin, size_t end) {
                                      for (std::size_t i = begin; i < end; ++i) {
                                          const PF_Pixel p = standin::ToPixel8(image.pixels[i]);
                                          bytes[4 * i] = p.red;
                                          bytes[4 * i + 1] = p.green;
                                          bytes[4 * i + 2] = p.blue;
                                          bytes[4 * i + 3] = p.alpha;
                                      }
                                  });
}

// The background as the effect takes it, converted again only when its
// pixels differ from the last frame's.
std::shared_ptr<const velmora_driver::Image> BackgroundOf(Instance& instance,
                                                          const std::uint32_t* frame) {
    const std::size_t n = instance.Pixels();
    if (!instance.background || !std::equal(frame, frame + n, instance.background_passed.begin())) {
        instance.background.reset();  // its memory serves the new one
        instance.background_passed.assign(frame, frame + n);
        instance.background = std::make_shared<const velmora_driver::Image>(
            FromRgba(frame, instance.width, instance.height));
    }
    return instance.background;
}

// A strip's output is what a host shows of a layer whose effect cannot
// render: its foreground unchanged, composited over the plate by the
// composite mixer.
void Refuse(const Instance& instance, const velmora_frei0r::FrameBuffers& strip) {
    if (!kComposite) {
        std::copy(strip.first, strip.first + instance.Pixels(), strip.output);
        return;
    }
    ToRgba(velmora_driver::CompositeOver(FromRgba(ElementOf(strip), instance.width, instance.height),
                                         FromRgba(PlateOf(strip), instance.width, instance.height), 0,
                                         0, velmora_driver::AlphaConvention::kStraight),
           strip.output);
}

}  // namespace

// The hosts look these names up; everything else stays hidden.
#pragma GCC visibility push(default)
extern "C" {

int f0r_init() {
    if (g_plugin) return 1;
    try {
        auto state = std::make_unique<PluginState>();
        state->effect_module =
            velmora_driver::EffectModuleFor(&g_plugin_file_anchor, VELMORA_MODULE_DIR_FROM_FREI0R);
        state->controls = velmora_driver::OpenHostControls(velmora_driver::ReadEffectControls(
            state->effect_module, velmora_driver::OncePerProcess(Tell)));
        for (size_t k = 0; k < state->controls.size(); ++k) {
            const OpenHostControl& c = state->controls[k];
            state->names.push_back(velmora_frei0r::ParameterName(c.label));
            state->explanations.push_back(Explanation(c));
            state->control_of.push_back(k);
        }
        for (size_t k = 0; k < state->controls.size(); ++k)
            if (state->names[k] != state->controls[k].label) {
                state->names.push_back(state->controls[k].label);
                state->explanations.push_back("The same as " + state->names[k] +
                                              ", under its former name");
                state->control_of.push_back(k);
            }
        g_plugin = state.release();
        return 1;
    } catch (const std::exception& e) {
        Tell(std::string("not available: ") + e.what());
        return 0;
    }
}

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = kPluginName;
    info->author = "Kestrelyn";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = g_plugin ? int(g_plugin->names.size()) : 0;
    info->explanation = kPluginExplanation;
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!g_plugin || index < 0 || size_t(index) >= g_plugin->names.size()) return;
    const OpenHostControl& c = g_plugin->controls[g_plugin->control_of[size_t(index)]];
    info->name = g_plugin->names[size_t(index)].c_str();
    info->type = c.kind == OpenHostControl::Kind::kCheckbox ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
    info->explanation = g_plugin->explanations[size_t(index)].c_str();
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (!g_plugin || width == 0 || height == 0) return nullptr;
    auto* instance = new Instance(width, height);
    for (const OpenHostControl& c : g_plugin->controls)
        instance->parameters.push_back(velmora_frei0r::ParameterFor(c, c.dephault));
    for (size_t control : g_plugin->control_of)
        instance->as_set.push_back(instance->parameters[control]);
    return instance;
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    if (index < 0 || size_t(index) >= instance->as_set.size()) return;
    const double value = *static_cast<const double*>(param);
    // A NaN, from a project's text or a host's arithmetic, is no position on
    // the parameter's scale: the parameter keeps the one it has, and the
    // user is told once, however many frames pass it again.
    if (std::isnan(value)) {
        static const auto tell_once = velmora_driver::OncePerProcess(Tell);
        tell_once(g_plugin->names[size_t(index)] +
                  ": the host passed NaN, which is not a number; the parameter keeps its value");
        return;
    }
    std::lock_guard<std::mutex> lock(instance->mutex);
    double& as_set = instance->as_set[size_t(index)];
    if (value == as_set) return;
    as_set = value;
    instance->parameters[g_plugin->control_of[size_t(index)]] = value;
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    if (index < 0 || size_t(index) >= instance->as_set.size()) return;
    std::lock_guard<std::mutex> lock(instance->mutex);
    *static_cast<double*>(param) = instance->parameters[g_plugin->control_of[size_t(index)]];
}

void f0r_update2(f0r_instance_t handle, double time, const uint32_t* first, const uint32_t* second,
                 const uint32_t*, uint32_t* output) {
    auto* instance = static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> lock(instance->mutex);
    const velmora_frei0r::FrameBuffers buffers{time, first, second, output};
    if (instance->strips.IsStrip(buffers)) {
        if (!instance->told_cut) {
            Tell("refusing frames cut into strips of " + std::to_string(instance->height) +
                 " rows (MLT's threads= on the transition): the wrap blurs across the whole "
                 "frame; leave threads unset or 1. The foreground is passed through" +
                 std::string(kComposite ? ", over the plate." : "."));
            instance->told_cut = true;
        }
        for (const velmora_frei0r::FrameBuffers& strip : instance->strips.Strips())
            Refuse(*instance, strip);
        return;
    }
    try {
        velmora_driver::OpenHostFrame frame;
        frame.foreground = std::make_shared<const velmora_driver::Image>(
            FromRgba(ElementOf(buffers), instance->width, instance->height));
        const std::shared_ptr<const velmora_driver::Image> plate =
            BackgroundOf(*instance, PlateOf(buffers));
        frame.background = plate;
        // Video frames are display-encoded: Auto Detect Gamma linearises them.
        frame.scene_gamma = 2.2;
        frame.depth = 8;
        std::vector<double> values;
        for (size_t i = 0; i < g_plugin->controls.size(); ++i)
            values.push_back(
                velmora_frei0r::ControlValue(g_plugin->controls[i], instance->parameters[i]));
        const velmora_driver::Image layer = instance->renderer.Render(std::move(frame), values);
        if (kComposite)
            ToRgba(velmora_driver::CompositeOver(layer, *plate, 0, 0,
                                                 velmora_driver::AlphaConvention::kStraight),
                   output);
        else
            ToRgba(layer, output);
    } catch (const std::exception& e) {
        Tell(e.what());
        Refuse(*instance, buffers);
    }
}

// Not called for mixers; frei0r wants every plug-in to have it.
void f0r_update(f0r_instance_t handle, double, const uint32_t* in, uint32_t* out) {
    auto* instance = static_cast<Instance*>(handle);
    std::copy(in, in + instance->Pixels(), out);
}

}  // extern "C"
#pragma GCC visibility pop
