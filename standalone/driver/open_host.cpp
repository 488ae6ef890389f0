/*
 * Lets a host other than the effect's own list the effect's controls and render frames through a
 * driver instance kept between frames. ReadEffectControls gives the panel rows, OpenHostControls
 * reduces them to settable controls, and a renderer built from those takes one value per control
 * in the same order. Render passes each value through AcceptedValue and ControlValueText, and
 * sends the driver only those that differ from what its instance is recorded as holding. That
 * record lives and dies with the instance, and a mutex guards both.
 */
#include "open_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>

#include "driver_error.h"
#include "effect_driver.h"
#include "effect_vocabulary.h"

namespace velmora_driver {

std::vector<OpenHostControl> OpenHostControls(const std::vector<standin::ControlRow>& rows) {
    std::vector<OpenHostControl> controls;
    for (const standin::ControlRow& row : rows) {
        // A row without a default is left out too: Render takes the default as the value a new
        // instance holds.
        if (row.hidden || row.invisible || !row.dephault) continue;
        OpenHostControl c;
        c.index = row.index;
        c.label = row.label;
        c.dephault = *row.dephault;
        if (row.type == standin::ControlType::kSlider) {
            c.kind = OpenHostControl::Kind::kSlider;
            // A missing valid bound becomes 0. A missing slider bound falls back to the valid one,
            // so the valid range has to be filled in first.
            c.valid_min = row.valid_min.value_or(0);
            c.valid_max = row.valid_max.value_or(0);
            c.slider_min = row.slider_min.value_or(c.valid_min);
            c.slider_max = row.slider_max.value_or(c.valid_max);
        } else if (row.type == standin::ControlType::kCheckbox) {
            c.kind = OpenHostControl::Kind::kCheckbox;
        } else if (row.type == standin::ControlType::kPopup) {
            c.kind = OpenHostControl::Kind::kPopup;
            // Popup values count from 1 and a separator uses up a number: for A, a separator and B
            // the choices are A = 1 and B = 3.
            for (size_t i = 0; i < row.choices.size(); ++i)
                if (!standin::IsSeparator(row.choices[i]))
                    c.choices.push_back({int(i + 1), row.choices[i]});
        } else {
            continue;
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

std::vector<standin::ControlRow> ReadEffectControls(const std::string& module,
                                                    DiagnosticSink on_diagnostic) {
    DriverSettings settings;
    settings.plugin_path = module;
    settings.on_diagnostic = std::move(on_diagnostic);
    return EffectDriver(settings).Controls();
}

std::optional<double> AcceptedValue(const OpenHostControl& control, double value) {
    if (std::isnan(value)) return std::nullopt;
    switch (control.kind) {
    case OpenHostControl::Kind::kCheckbox: return value != 0 ? 1 : 0;
    case OpenHostControl::Kind::kPopup: {
        if (control.choices.empty()) return control.dephault;
        const OpenHostControl::Choice* nearest = &control.choices.front();
        // Strictly smaller keeps the earlier choice on a tie: with choices 2 and 4, the value 3
        // gives 2.
        for (const OpenHostControl::Choice& c : control.choices)
            if (std::fabs(c.value - value) < std::fabs(nearest->value - value)) nearest = &c;
        return nearest->value;
    }
    case OpenHostControl::Kind::kSlider: break;
    }
    // Done before the clamp, so a range that starts above 0 still lifts the result to its minimum.
    // This also turns -0 into 0.
    if (std::fabs(value) < DBL_MIN) value = 0;
    return std::clamp(value, control.valid_min, control.valid_max);
}

std::string ControlValueText(const OpenHostControl& control, double value) {
    switch (control.kind) {
    case OpenHostControl::Kind::kCheckbox: return value != 0 ? "on" : "off";
    case OpenHostControl::Kind::kPopup: return std::to_string(std::lround(value));
    case OpenHostControl::Kind::kSlider: break;
    }
    return standin::NumberText(value, false);
}

struct OpenHostRenderer::State {
    std::string module;
    std::vector<OpenHostControl> controls;
    std::function<void(const std::string&)> show_user;
    DiagnosticSink on_diagnostic;
    std::mutex mutex;
    // Null before the first frame and after a failed one; Render then builds a new instance.
    std::unique_ptr<EffectDriver> driver;
    DriverSettings settings;   // the driver's
    // One entry per control, in the order of controls; it means something only while driver is
    // set.
    std::vector<double> held;  // the values its instance holds
};

OpenHostRenderer::OpenHostRenderer(std::string module, std::vector<OpenHostControl> controls,
                                   std::function<void(const std::string&)> show_user,
                                   DiagnosticSink on_diagnostic)
    : state_(std::make_unique<State>()) {
    state_->on_diagnostic = std::move(on_diagnostic);
    state_->module = std::move(module);
    state_->controls = std::move(controls);
    state_->show_user = std::move(show_user);
}

OpenHostRenderer::~OpenHostRenderer() = default;

Image OpenHostRenderer::Render(OpenHostFrame frame, const std::vector<double>& values) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    DriverSettings settings;
    settings.plugin_path = s.module;
    settings.background = frame.background != nullptr;
    settings.layout.plate_x = frame.background_x;
    settings.layout.plate_y = frame.background_y;
    settings.scene_gamma = frame.scene_gamma;
    settings.depth = frame.depth;
    settings.foreground_collapse = true;
    settings.background_collapse = true;
    settings.on_show_user = s.show_user;
    settings.on_diagnostic = s.on_diagnostic;
    // Compares only what can differ from frame to frame; the module, the collapse flags and the
    // callbacks are the same in each call.
    const auto alike = [](const DriverSettings& a, const DriverSettings& b) {
        return a.background == b.background && a.layout.plate_x == b.layout.plate_x &&
               a.layout.plate_y == b.layout.plate_y && a.scene_gamma == b.scene_gamma &&
               a.depth == b.depth;
    };
    if (!s.driver || !alike(settings, s.settings)) {
        // The old instance goes first. If building the new one throws, driver stays null and the
        // next call starts afresh.
        s.driver.reset();
        s.held.clear();
        s.driver = std::make_unique<EffectDriver>(settings);
        s.settings = settings;
        // A value equal to the default is therefore not sent to a new instance.
        for (const OpenHostControl& c : s.controls) s.held.push_back(c.dephault);
    }
    try {
        // With fewer values than controls, the remaining controls keep what they hold; surplus
        // values are ignored.
        for (size_t i = 0; i < s.controls.size() && i < values.size(); ++i) {
            const std::optional<double> value = AcceptedValue(s.controls[i], values[i]);
            if (value && *value != s.held[i]) {
                s.driver->SetControl(s.controls[i].index, ControlValueText(s.controls[i], *value));
                s.held[i] = *value;
            }
        }
        if (frame.background) s.driver->SetBackground(std::move(frame.background));
        return std::move(s.driver->RenderViews(std::move(frame.foreground), nullptr, 0, {0}).front());
    } catch (...) {
        // What the instance holds is not known any more.
        s.driver.reset();
        throw;
    }
}

std::function<void(const std::string&)> OncePerProcess(std::function<void(const std::string&)> show) {
    // Both statics are shared by all callables this function returns, so a text shown through one
    // is not shown again through another. The lock ends before show runs, so show may run on
    // several threads at once.
    return [show = std::move(show)](const std::string& text) {
        static std::mutex mutex;
        static std::set<std::string> shown;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!shown.insert(text).second) return;
        }
        show(text);
    };
}

std::string EffectModuleFor(const void* address, const std::string& installed_relative) {
    namespace fs = std::filesystem;
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        throw DriverError("plug-in module",
                          "cannot tell which file this host plug-in was loaded from");
    std::error_code ec;
    // Where the file itself lies: a host may load it through a link.
    const fs::path own_dir = fs::weakly_canonical(fs::absolute(info.dli_fname, ec), ec).parent_path();
    const std::vector<fs::path> candidates{
        (own_dir / ".." / "Velmora.so").lexically_normal(),
        (own_dir / installed_relative / "Velmora.so").lexically_normal()};
    // A candidate that cannot be examined counts as absent; the first one wins when both exist.
    for (const fs::path& candidate : candidates)
        if (fs::exists(candidate, ec)) return candidate.string();
    throw DriverError("plug-in module", "neither " + candidates[0].string() + " nor " +
                                            candidates[1].string() + " exists");
}

}  // namespace velmora_driver
