// velmora:light-wrap, the effect as a GEGL operation: `input` is the layer
// carrying the effect, `aux` the layer chosen as Background Layer. The effect
// renders whole frames, so the operation asks for the whole of both pads and
// has GEGL compute its whole output in one go; GEGL's cache of the node then
// serves every tile of that render until an input or a property changes.
#include <gegl-plugin.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "driver/open_host.h"
#include "driver/parallel_range.h"
#include "gegl_names.h"

namespace {

using velmora_cli::OpenHostControl;

// What the effect registers, read once when GEGL loads the module.
struct ModuleState {
    std::string effect_module;
    std::vector<OpenHostControl> controls;
    std::vector<std::string> property_names;
    std::vector<GType> enum_types;  // per control; popups only
};
ModuleState* g_module = nullptr;
// An address inside this file's library: its own exported names may be
// bound to another module's that was loaded first.
const char g_module_file_anchor = 0;

struct VelmoraLightWrap {
    GeglOperationComposer parent_instance;
    // One value per control of g_module, as the effect reads it.
    std::vector<double>* values;
    // The node's effect instance, kept from one render to the next.
    velmora_cli::OpenHostRenderer* renderer;
};
struct VelmoraLightWrapClass {
    GeglOperationComposerClass parent_class;
};

GType g_op_type = 0;
gpointer g_parent_class = nullptr;

// The pixels GEGL hands over: linear light, straight alpha, unclamped.
const Babl* PixelFormat() { return babl_format("RGBA float"); }
// A layer moves between GEGL's tiles and the stand-in host's pixel order
// (PF_PixelFloat) in bands of rows on every core: GEGL copies a band of its
// tiles into RGBA floats, the channels are reordered from there. babl's own
// reordering into that order is several times slower.
constexpr size_t kRowsPerBand = 32;

void Prepare(GeglOperation* operation) {
    gegl_operation_set_format(operation, "input", PixelFormat());
    gegl_operation_set_format(operation, "aux", PixelFormat());
    gegl_operation_set_format(operation, "output", PixelFormat());
}

GeglRectangle PadBox(GeglOperation* operation, const char* pad) {
    const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, pad);
    return box ? *box : GeglRectangle{0, 0, 0, 0};
}

GeglRectangle BoundingBox(GeglOperation* operation) { return PadBox(operation, "input"); }

GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar* pad, const GeglRectangle*) {
    return PadBox(operation, pad);
}

GeglRectangle InvalidatedByChange(GeglOperation* operation, const gchar*, const GeglRectangle*) {
    return BoundingBox(operation);
}

GeglRectangle CachedRegion(GeglOperation* operation, const GeglRectangle*) {
    return BoundingBox(operation);
}

velmora_cli::Image ReadLayer(GeglBuffer* buffer, const GeglRectangle& box) {
    velmora_cli::Image image = velmora_cli::Image::Uninitialised(box.width, box.height);
    velmora_cli::ParallelRange(0, size_t(box.height), kRowsPerBand, [&](size_t begin, size_t end) {
        const GeglRectangle band{box.x, box.y + int(begin), box.width, int(end - begin)};
        std::vector<float> rgba(size_t(band.width) * size_t(band.height) * 4);
        gegl_buffer_get(buffer, &band, 1.0, PixelFormat(), rgba.data(), GEGL_AUTO_ROWSTRIDE,
                        GEGL_ABYSS_NONE);
        PF_PixelFloat* out = &image.At(0, int(begin));
        for (size_t i = 0; i < size_t(band.width) * size_t(band.height); ++i)
            out[i] = PF_PixelFloat{rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
    });
    return image;
}

void WriteArea(const velmora_cli::Image& image, const GeglRectangle& box, const GeglRectangle& area,
               GeglBuffer* output) {
    velmora_cli::ParallelRange(0, size_t(area.height), kRowsPerBand, [&](size_t begin, size_t end) {
        const GeglRectangle band{area.x, area.y + int(begin), area.width, int(end - begin)};
        std::vector<float> rgba(size_t(band.width) * size_t(band.height) * 4);
        float* out = rgba.data();
        for (int y = band.y; y < band.y + band.height; ++y) {
            const PF_PixelFloat* in = &image.At(band.x - box.x, y - box.y);
            for (int x = 0; x < band.width; ++x, ++in, out += 4) {
                out[0] = in->red;
                out[1] = in->green;
                out[2] = in->blue;
                out[3] = in->alpha;
            }
        }
        gegl_buffer_set(output, &band, 0, PixelFormat(), rgba.data(), GEGL_AUTO_ROWSTRIDE);
    });
}

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
                 const GeglRectangle* result, gint) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(operation);
    const GeglRectangle box = BoundingBox(operation);
    if (box.width <= 0 || box.height <= 0) return TRUE;
    try {
        velmora_cli::OpenHostFrame frame;
        frame.foreground = ReadLayer(input, box);
        if (aux) {
            const GeglRectangle aux_box = PadBox(operation, "aux");
            if (aux_box.width > 0 && aux_box.height > 0) {
                frame.background = ReadLayer(aux, aux_box);
                frame.background_x = aux_box.x - box.x;
                frame.background_y = aux_box.y - box.y;
            }
        }
        // Linear light: Auto Detect Gamma finds a linear working space.
        frame.scene_gamma = 1.0;
        frame.depth = 32;
        if (!self->renderer)
            self->renderer = new velmora_cli::OpenHostRenderer(
                g_module->effect_module, g_module->controls,
                velmora_cli::OncePerProcess([](const std::string& text) {
                    g_message("velmora:light-wrap: %s", text.c_str());
                }));
        const velmora_cli::Image wrapped = self->renderer->Render(std::move(frame), *self->values);
        GeglRectangle area;
        if (!gegl_rectangle_intersect(&area, result, &box)) return TRUE;
        WriteArea(wrapped, box, area, output);
        return TRUE;
    } catch (const std::exception& e) {
        g_warning("velmora:light-wrap: %s", e.what());
        return FALSE;
    }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(object);
    if (id == 0 || id > self->values->size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    double& v = (*self->values)[id - 1];
    switch (g_module->controls[id - 1].kind) {
        case OpenHostControl::Kind::kSlider: v = g_value_get_double(value); break;
        case OpenHostControl::Kind::kCheckbox: v = g_value_get_boolean(value) ? 1 : 0; break;
        case OpenHostControl::Kind::kPopup: v = g_value_get_enum(value); break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(object);
    if (id == 0 || id > self->values->size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const double v = (*self->values)[id - 1];
    switch (g_module->controls[id - 1].kind) {
        case OpenHostControl::Kind::kSlider: g_value_set_double(value, v); break;
        case OpenHostControl::Kind::kCheckbox: g_value_set_boolean(value, v != 0); break;
        case OpenHostControl::Kind::kPopup: g_value_set_enum(value, int(v)); break;
    }
}

void Finalize(GObject* object) {
    delete reinterpret_cast<VelmoraLightWrap*>(object)->renderer;
    delete reinterpret_cast<VelmoraLightWrap*>(object)->values;
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

void InstanceInit(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(instance);
    self->renderer = nullptr;
    self->values = new std::vector<double>;
    for (const OpenHostControl& c : g_module->controls) self->values->push_back(c.dephault);
}

// A popup's choices as a GLib enum: the popup values, the choices' names,
// and nicks such as "soft-light" that gegl's command line takes.
GType RegisterChoices(GTypeModule* module, const OpenHostControl& c) {
    // Kept for the life of the process: GLib holds on to enum values.
    auto* values = new GEnumValue[c.choices.size() + 1]();
    for (size_t i = 0; i < c.choices.size(); ++i)
        values[i] = GEnumValue{c.choices[i].value, g_strdup(c.choices[i].name.c_str()),
                               g_strdup(velmora_gegl::PropertyName(c.choices[i].name).c_str())};
    return g_type_module_register_enum(module, velmora_gegl::EnumTypeName(c.label).c_str(), values);
}

GParamSpec* PropertySpec(const OpenHostControl& c, const std::string& name, GType enum_type) {
    const auto flags =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
    switch (c.kind) {
        case OpenHostControl::Kind::kSlider: {
            GParamSpec* spec = gegl_param_spec_double(
                name.c_str(), c.label.c_str(), c.label.c_str(), c.valid_min, c.valid_max, c.dephault,
                c.slider_min, c.slider_max, 1.0, flags);
            gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(spec), 2);
            return spec;
        }
        case OpenHostControl::Kind::kCheckbox:
            return g_param_spec_boolean(name.c_str(), c.label.c_str(), c.label.c_str(), c.dephault != 0,
                                        flags);
        case OpenHostControl::Kind::kPopup:
            return g_param_spec_enum(name.c_str(), c.label.c_str(), c.label.c_str(), enum_type,
                                     int(c.dephault), flags);
    }
    return nullptr;
}

void ClassInit(gpointer klass, gpointer) {
    g_parent_class = g_type_class_peek_parent(klass);
    auto* object_class = G_OBJECT_CLASS(klass);
    auto* operation_class = GEGL_OPERATION_CLASS(klass);
    auto* composer_class = GEGL_OPERATION_COMPOSER_CLASS(klass);
    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;
    operation_class->prepare = Prepare;
    operation_class->get_bounding_box = BoundingBox;
    operation_class->get_required_for_output = RequiredForOutput;
    operation_class->get_invalidated_by_change = InvalidatedByChange;
    operation_class->get_cached_region = CachedRegion;
    // The effect spreads a frame over every core itself.
    operation_class->threaded = FALSE;
    composer_class->process = Process;
    composer_class->aux_label = "Background Layer";
    composer_class->aux_description = "The plate whose light wraps around the input's edges";
    for (size_t i = 0; i < g_module->controls.size(); ++i)
        g_object_class_install_property(
            object_class, guint(i + 1),
            PropertySpec(g_module->controls[i], g_module->property_names[i],
                         g_module->enum_types[i]));
    gegl_operation_class_set_keys(
        operation_class, "name", "velmora:light-wrap", "title", "Velmora Light Wrap",
        "categories", "compositors:light", "description",
        "Wraps the input in the blurred light of the aux layer behind it, strongest at the "
        "input's edges",
        nullptr);
}

}  // namespace

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) {
    static const GeglModuleInfo info = {GEGL_MODULE_ABI_VERSION};
    return &info;
}

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
    if (g_op_type) return TRUE;
    try {
        auto state = std::make_unique<ModuleState>();
        state->effect_module = velmora_cli::EffectModuleFor(
            &g_module_file_anchor, VELMORA_MODULE_DIR_FROM_GEGL);
        state->controls = velmora_cli::OpenHostControls(
            velmora_cli::ReadEffectControls(state->effect_module));
        for (const OpenHostControl& c : state->controls) {
            state->property_names.push_back(velmora_gegl::PropertyName(c.label));
            state->enum_types.push_back(c.kind == OpenHostControl::Kind::kPopup
                                            ? RegisterChoices(module, c)
                                            : G_TYPE_INVALID);
        }
        g_module = state.release();
    } catch (const std::exception& e) {
        g_warning("velmora:light-wrap is not available: %s", e.what());
        return FALSE;
    }
    const GTypeInfo info = {sizeof(VelmoraLightWrapClass), nullptr, nullptr, ClassInit, nullptr,
                            nullptr, sizeof(VelmoraLightWrap), 0, InstanceInit, nullptr};
    g_op_type = g_type_module_register_type(module, GEGL_TYPE_OPERATION_COMPOSER,
                                            "VelmoraLightWrap", &info, GTypeFlags(0));
    return TRUE;
}

}  // extern "C"
