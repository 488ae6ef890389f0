// What a host that is not the effect's own needs of the driver: the controls
// it can offer as its own parameters, the text that sets each, and where the
// effect's module lies relative to the host's plug-in file.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/pf_types.h"
#include "layer_image.h"
#include "standin/control_panel.h"

namespace velmora_driver {

// A control a user sets a value of: a slider, a checkbox or a popup that the
// effect's panel shows. Layers are the host's inputs, buttons talk to a user
// the host does not have, and what the panel never shows is left out.
struct OpenHostControl {
    enum class Kind { kSlider, kCheckbox, kPopup };
    PF_ParamIndex index = 0;
    Kind kind = Kind::kSlider;
    std::string label;
    double dephault = 0;
    double valid_min = 0, valid_max = 0;    // sliders
    double slider_min = 0, slider_max = 0;  // sliders
    // Popups: each choice a user can pick, with its popup value (separators
    // take values too, so the values have gaps).
    struct Choice {
        int value;
        std::string name;
    };
    std::vector<Choice> choices;
};

// The controls of `rows` (as the panel shows them after set-up) an open host
// offers, in panel order.
std::vector<OpenHostControl> OpenHostControls(const std::vector<standin::ControlRow>& rows);

// What an open host does with the effect's developer diagnostics, which
// must not reach the host's standard output (melt and GStreamer pipelines
// write frames there).
using DiagnosticSink = std::function<void(const std::string&)>;

// The controls of a new instance of the effect in `module`, after its set-up
// and first UI update. Throws DriverError.
std::vector<standin::ControlRow> ReadEffectControls(const std::string& module,
                                                    DiagnosticSink on_diagnostic);

// The value nearest `value` that `control` accepts: a slider's within its
// valid range, a subnormal number as 0 (the effect reads no number that
// small), a checkbox's 0 or 1, a popup's nearest choice. NaN is nearest to
// nothing: nullopt.
std::optional<double> AcceptedValue(const OpenHostControl& control, double value);

// The text EffectDriver::SetControl takes for `value` of `control`: a
// number that reads back as the same double, on/off, a popup value.
std::string ControlValueText(const OpenHostControl& control, double value);

// One frame as a host hands it over: the layer carrying the effect and the
// layer chosen as Background Layer, in the stand-in host's straight float
// pixels, and how the host's composition sees them.
struct OpenHostFrame {
    // Both shared, so that a front end converts a layer whose pixels have
    // not changed since the last frame (a still plate, an element while only
    // a property is changed) only once.
    std::shared_ptr<const Image> foreground;
    std::shared_ptr<const Image> background;
    int background_x = 0, background_y = 0;  // its top-left corner on the foreground's
    double scene_gamma = 2.2;                // the working space's, for Auto Detect Gamma
    int depth = 32;                          // 8 or 32
};

// Renders frames the way `velmora render --foreground-collapse
// --background-collapse` does: one effect instance from `module` for as long
// as the frames' layers are alike (background or not, its offset, gamma,
// depth), each control set in panel order whenever its value is not the one
// the instance holds, one smart render per frame. Both layers count as
// collapsed: an open host hands them over in the space of its canvas, where
// the background lies at its offset. Text the effect shows the user goes to
// `show_user`, its diagnostics to `on_diagnostic`. One frame at a time;
// Render throws DriverError.
class OpenHostRenderer {
public:
    OpenHostRenderer(std::string module, std::vector<OpenHostControl> controls,
                     std::function<void(const std::string&)> show_user, DiagnosticSink on_diagnostic);
    ~OpenHostRenderer();
    OpenHostRenderer(const OpenHostRenderer&) = delete;
    OpenHostRenderer& operator=(const OpenHostRenderer&) = delete;

    // `values` holds one value per control; each is taken as AcceptedValue
    // gives it, and NaN leaves the control as it is.
    Image Render(OpenHostFrame frame, const std::vector<double>& values);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `show` as a host's message to its user should be: each text once in the
// process, however many frames (and effect instances) repeat it.
std::function<void(const std::string&)> OncePerProcess(std::function<void(const std::string&)> show);

// The effect's module for a host plug-in whose code holds `address`: beside
// the plug-in's folder in a build tree (build/Velmora.so for
// build/gegl/velmora-light-wrap.so), else at `installed_relative` from the
// plug-in's folder. Throws DriverError naming both places.
std::string EffectModuleFor(const void* address, const std::string& installed_relative);

}  // namespace velmora_driver
