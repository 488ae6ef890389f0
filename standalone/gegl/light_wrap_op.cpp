// velmora:light-wrap, the effect as a GEGL operation: `input` is the layer
// carrying the effect, `aux` the layer chosen as Background Layer. The effect
// renders whole frames, so the operation asks for the whole input, and of the
// aux the part under it (the effect sees no more of a collapsed background:
// its blur folds back at the frame's edges), and has GEGL compute its whole
// output in one go; GEGL's cache of the node then serves every tile of that
// render until an input or a property changes.
#include <gegl-plugin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/open_host.h"
#include "driver/parallel_range.h"
#include "driver/usable_samples.h"
#include "standin/streaming.h"
#include "gegl_names.h"

namespace {

using velmora_driver::OpenHostControl;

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

// A pad's layer as the effect last took it, kept while GEGL says nothing of
// the pad changed: a property changes far more often than the layers, which
// then need no new conversion.
struct KeptLayer {
    GWeakRef buffer;  // what it was read from; empty once that buffer is gone
    GeglRectangle box{0, 0, 0, 0};
    std::shared_ptr<const velmora_driver::Image> image;
    // Set by GEGL's invalidation of the pad, which may come from another
    // thread than the render's.
    std::atomic<bool> changed{true};
};

struct VelmoraLightWrap {
    GeglOperationComposer parent_instance;
    // One value per control of g_module, as the effect reads it.
    std::vector<double>* values;
    // The node's effect instance, kept from one render to the next.
    velmora_driver::OpenHostRenderer* renderer;
    KeptLayer* input;
    KeptLayer* aux;
};
struct VelmoraLightWrapClass {
    GeglOperationComposerClass parent_class;
};

GType g_op_type = 0;
gpointer g_parent_class = nullptr;

// The pixels GEGL hands over: linear light, straight alpha, unclamped.
const Babl* PixelFormat() { return babl_format("RGBA float"); }
// A layer moves between GEGL's tiles and the stand-in host's pixel order
// (PF_PixelFloat) in bands of whole rows of tiles on every core, each read or
// written through GEGL's iterator: in the pads' format it hands over the
// tiles' own memory, so the channels are reordered straight between the
// tiles and the frame, with no copy on either side. babl's own reordering
// into that order is several times slower.
template <typename Body>
void ForBandsOfTiles(GeglBuffer* buffer, const GeglRectangle& area, const Body& body) {
    gint tile_height = 64;
    g_object_get(buffer, "tile-height", &tile_height, nullptr);
    const int rows = std::max(1, tile_height);
    // Bands end where GEGL's rows of tiles do, so that no tile is shared:
    // the first at the first tile edge below the area's top.
    const int bottom = area.y + area.height;
    const int first = (area.y >= 0 ? area.y / rows : -((rows - 1 - area.y) / rows)) * rows + rows;
    const size_t bands = first >= bottom ? 1 : 1 + size_t((bottom - first + rows - 1) / rows);
    velmora_driver::ParallelRange(0, bands, 1, [&](size_t begin, size_t end) {
        const int top = begin == 0 ? area.y : first + int(begin - 1) * rows;
        const int band_bottom = std::min(bottom, first + int(end - 1) * rows);
        if (band_bottom > top) body(GeglRectangle{area.x, top, area.width, band_bottom - top});
    });
}

// A row between GEGL's RGBA and the host's ARGB, each sample made one the
// effect can compute with (GEGL hands over whatever its graph made: NaN,
// infinities, subnormals). The frame is far larger than the caches, so its
// rows are written with streaming stores (standin's own for whole frames),
// which do not read the lines they overwrite first.
void RgbaToArgb(const float* in, PF_PixelFloat* out, int n) {
#if defined(STANDIN_STREAMING) && defined(VELMORA_USABLE_SAMPLES_SSE)
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
        const velmora_driver::UsableLanes usable(/*alpha_lane=*/3);
        for (int x = 0; x < n; ++x, in += 4) {
            const __m128 rgba = usable(_mm_loadu_ps(in));
            _mm_stream_ps(reinterpret_cast<float*>(out + x),
                          _mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(2, 1, 0, 3)));
        }
        return;
    }
#endif
    for (int x = 0; x < n; ++x, in += 4) {
        PF_PixelFloat p{in[3], in[0], in[1], in[2]};
        velmora_driver::MakeUsable(p, /*associated=*/false);
        out[x] = p;
    }
}

void ArgbToRgba(const PF_PixelFloat* in, float* out, int n) {
#if defined(STANDIN_STREAMING)
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
        for (int x = 0; x < n; ++x, out += 4) {
            const __m128 argb = _mm_loadu_ps(reinterpret_cast<const float*>(in + x));
            _mm_stream_ps(out, _mm_shuffle_ps(argb, argb, _MM_SHUFFLE(0, 3, 2, 1)));
        }
        return;
    }
#endif
    for (int x = 0; x < n; ++x, ++in, out += 4) {
        out[0] = in->red;
        out[1] = in->green;
        out[2] = in->blue;
        out[3] = in->alpha;
    }
}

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

// The part of the aux under the input: all of it the effect reads. An aux
// may be endless (gegl:color), and its whole box is never asked for.
GeglRectangle AuxUnderInput(GeglOperation* operation) {
    const GeglRectangle input = BoundingBox(operation);
    const GeglRectangle aux = PadBox(operation, "aux");
    GeglRectangle under{0, 0, 0, 0};
    if (!gegl_rectangle_intersect(&under, &input, &aux)) return GeglRectangle{0, 0, 0, 0};
    return under;
}

GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar* pad, const GeglRectangle*) {
    if (pad && std::strcmp(pad, "aux") == 0) return AuxUnderInput(operation);
    return PadBox(operation, pad);
}

GeglRectangle InvalidatedByChange(GeglOperation* operation, const gchar* pad, const GeglRectangle*) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(operation);
    if (pad && std::strcmp(pad, "input") == 0) self->input->changed = true;
    if (pad && std::strcmp(pad, "aux") == 0) self->aux->changed = true;
    return BoundingBox(operation);
}

GeglRectangle CachedRegion(GeglOperation* operation, const GeglRectangle*) {
    return BoundingBox(operation);
}

velmora_driver::Image ReadLayer(GeglBuffer* buffer, const GeglRectangle& box) {
    velmora_driver::Image image = velmora_driver::Image::Uninitialised(box.width, box.height);
    ForBandsOfTiles(buffer, box, [&](const GeglRectangle& band) {
        GeglBufferIterator* it = gegl_buffer_iterator_new(buffer, &band, 0, PixelFormat(),
                                                          GEGL_ACCESS_READ, GEGL_ABYSS_NONE, 1);
        while (gegl_buffer_iterator_next(it)) {
            const GeglRectangle& roi = it->items[0].roi;
            const float* in = static_cast<const float*>(it->items[0].data);
            for (int y = 0; y < roi.height; ++y, in += 4 * size_t(roi.width))
                RgbaToArgb(in, &image.At(roi.x - box.x, roi.y - box.y + y), roi.width);
        }
        standin::StreamFence();
    });
    return image;
}

// A pad's layer: the one kept when it was read from this buffer, over this
// box, and nothing of it changed since.
std::shared_ptr<const velmora_driver::Image> LayerOf(KeptLayer& kept, GeglBuffer* buffer,
                                                     const GeglRectangle& box) {
    // Taken before the read: a change during it marks the new one.
    const bool changed = kept.changed.exchange(false);
    GObject* read_from = static_cast<GObject*>(g_weak_ref_get(&kept.buffer));
    const bool same = read_from == G_OBJECT(buffer) && gegl_rectangle_equal(&kept.box, &box);
    if (read_from) g_object_unref(read_from);
    if (!changed && same && kept.image) return kept.image;
    kept.image.reset();  // its memory serves the new one
    kept.image = std::make_shared<const velmora_driver::Image>(ReadLayer(buffer, box));
    g_weak_ref_set(&kept.buffer, buffer);
    kept.box = box;
    return kept.image;
}

void WriteArea(const velmora_driver::Image& image, const GeglRectangle& box,
               const GeglRectangle& area, GeglBuffer* output) {
    ForBandsOfTiles(output, area, [&](const GeglRectangle& band) {
        GeglBufferIterator* it = gegl_buffer_iterator_new(output, &band, 0, PixelFormat(),
                                                          GEGL_ACCESS_WRITE, GEGL_ABYSS_NONE, 1);
        while (gegl_buffer_iterator_next(it)) {
            const GeglRectangle& roi = it->items[0].roi;
            float* out = static_cast<float*>(it->items[0].data);
            for (int y = 0; y < roi.height; ++y, out += 4 * size_t(roi.width))
                ArgbToRgba(&image.At(roi.x - box.x, roi.y - box.y + y), out, roi.width);
        }
        standin::StreamFence();
    });
}

// The effect's developer diagnostics are GEGL's debug messages, which
// G_MESSAGES_DEBUG shows: a GEGL user is told of nothing GEGL itself would
// not tell (an input without its aux renders without a background).
void EffectDiagnostic(const std::string& line) { g_debug("velmora:light-wrap: %s", line.c_str()); }

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
                 const GeglRectangle* result, gint) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(operation);
    const GeglRectangle box = BoundingBox(operation);
    if (box.width <= 0 || box.height <= 0) return TRUE;
    try {
        velmora_driver::OpenHostFrame frame;
        frame.foreground = LayerOf(*self->input, input, box);
        if (aux) {
            const GeglRectangle aux_box = AuxUnderInput(operation);
            if (aux_box.width > 0 && aux_box.height > 0) {
                frame.background = LayerOf(*self->aux, aux, aux_box);
                frame.background_x = aux_box.x - box.x;
                frame.background_y = aux_box.y - box.y;
            }
        }
        // Linear light: Auto Detect Gamma finds a linear working space.
        frame.scene_gamma = 1.0;
        frame.depth = 32;
        if (!self->renderer)
            self->renderer = new velmora_driver::OpenHostRenderer(
                g_module->effect_module, g_module->controls,
                velmora_driver::OncePerProcess([](const std::string& text) {
                    g_message("velmora:light-wrap: %s", text.c_str());
                }),
                EffectDiagnostic);
        const velmora_driver::Image wrapped = self->renderer->Render(std::move(frame), *self->values);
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
    const OpenHostControl& control = g_module->controls[id - 1];
    switch (control.kind) {
    case OpenHostControl::Kind::kSlider:
        // GLib keeps a double within the property's range (and refuses
        // NaN), but lets through numbers too small for the effect to
        // read (1e-320): they are taken as the nearest it accepts.
        v = velmora_driver::AcceptedValue(control, g_value_get_double(value)).value_or(v);
        break;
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
    auto* self = reinterpret_cast<VelmoraLightWrap*>(object);
    delete self->renderer;
    delete self->values;
    for (KeptLayer* kept : {self->input, self->aux}) {
        g_weak_ref_clear(&kept->buffer);
        delete kept;
    }
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

void InstanceInit(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<VelmoraLightWrap*>(instance);
    self->renderer = nullptr;
    self->input = new KeptLayer;
    self->aux = new KeptLayer;
    for (KeptLayer* kept : {self->input, self->aux}) g_weak_ref_init(&kept->buffer, nullptr);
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
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
    switch (c.kind) {
    case OpenHostControl::Kind::kSlider: {
        // GIMP shows the blurb as the slider's tooltip and the UI range as
        // the slider's; the valid range is what may be typed.
        const std::string blurb =
            c.label + ": the slider " + standin::NumberText(c.slider_min, true) + " to " +
            standin::NumberText(c.slider_max, true) + ", values " +
            standin::NumberText(c.valid_min, true) + " to " + standin::NumberText(c.valid_max, true);
        GParamSpec* spec = gegl_param_spec_double(
            name.c_str(), c.label.c_str(), g_intern_string(blurb.c_str()), c.valid_min, c.valid_max,
            c.dephault, c.slider_min, c.slider_max, 1.0, flags);
        gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(spec), 2);
        return spec;
    }
    case OpenHostControl::Kind::kCheckbox:
        return g_param_spec_boolean(name.c_str(), c.label.c_str(),
                                    g_intern_string((c.label + ": on or off").c_str()),
                                    c.dephault != 0, flags);
    case OpenHostControl::Kind::kPopup: {
        std::string blurb = c.label + ":";
        for (size_t k = 0; k < c.choices.size(); ++k) blurb += (k ? ", " : " ") + c.choices[k].name;
        return g_param_spec_enum(name.c_str(), c.label.c_str(), g_intern_string(blurb.c_str()),
                                 enum_type, int(c.dephault), flags);
    }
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
        // Not "compositors": GIMP's GEGL tool leaves that category out.
        "categories", "light:blend", "description",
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
        state->effect_module =
            velmora_driver::EffectModuleFor(&g_module_file_anchor, VELMORA_MODULE_DIR_FROM_GEGL);
        state->controls = velmora_driver::OpenHostControls(
            velmora_driver::ReadEffectControls(state->effect_module, EffectDiagnostic));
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
    const GTypeInfo info = {
        sizeof(VelmoraLightWrapClass), nullptr, nullptr,      ClassInit, nullptr, nullptr,
        sizeof(VelmoraLightWrap),      0,       InstanceInit, nullptr};
    g_op_type = g_type_module_register_type(module, GEGL_TYPE_OPERATION_COMPOSER, "VelmoraLightWrap",
                                            &info, GTypeFlags(0));
    return TRUE;
}

}  // extern "C"
