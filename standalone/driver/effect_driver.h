// The plug-in as the command drives it: loaded from its module and sent the
// commands a host sends, over a stand-in host that holds the composition
// (the foreground layer carrying the effect, and the background layer).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_error.h"
#include "composite.h"
#include "layer_image.h"
#include "standin/control_panel.h"
#include "standin/session.h"

namespace standin {
class Host;
}

namespace velmora_driver {

// A change of a control the host refuses, worded once: what the driver says
// of it is Why(), under the option it came with (What(): "--set",
// "click"). A front end that names it otherwise (the page, by the control)
// finds the reason and the control in Refusal().
class ControlRefused : public DriverError {
public:
    ControlRefused(const std::string& option, standin::Refusal refusal, const std::string& text)
        : DriverError(option, text, Kind::kUsage), refusal_(std::move(refusal)) {}
    const standin::Refusal& Refusal() const { return refusal_; }

private:
    standin::Refusal refusal_;
};

struct DriverSettings {
    std::string plugin_path;
    int threads = 0;           // host iterate threads, 0 = all
    int jobs = 1;              // frames rendered at once
    bool background = false;   // the composition has a background layer
    double scene_gamma = 2.2;  // working-space gamma of the composition
    bool foreground_collapse = false;
    bool background_collapse = false;
    // Where the layers lie in the composition. The driver's own default is
    // the layer at the frame's top-left, the plate at plate_x, plate_y of it
    // (a host that hands both, as the open hosts do); the command's scene
    // centres the layer in the plate's frame.
    CompositionLayout layout = [] {
        CompositionLayout l;
        l.layer_x = l.layer_y = 0;
        return l;
    }();
    int depth = 32;  // 8 or 32
    int downsample = 1;
    bool count_passes = false;  // for LastFramePasses (one job only)
    // False: load the module and run global set-up only (the about box needs
    // no effect instance).
    bool apply = true;
    // The effect's developer diagnostics, which it writes to the process's
    // standard output: when set, they come here instead, a line at a time,
    // and the process's standard output never sees them (a host whose own
    // standard output carries data).
    std::function<void(const std::string&)> on_diagnostic;
    // Text the host shows the user (return_msg, alerts), as it arrives.
    std::function<void(const std::string&)> on_show_user;
    // Progress of the host's iterations inside a frame.
    std::function<void(long done, long total)> on_progress;
};

class EffectDriver {
public:
    // Loads the module, runs global set-up, parameter set-up and the first
    // UI update. Throws DriverError.
    explicit EffectDriver(const DriverSettings& settings);
    ~EffectDriver();
    EffectDriver(const EffectDriver&) = delete;
    EffectDriver& operator=(const EffectDriver&) = delete;

    // "LABEL=VALUE" as a user would set it in the effect controls. Throws
    // ControlRefused naming what is accepted.
    void Set(const std::string& assignment);
    // Sets the control at `index` from text as Set does; a value the control
    // refuses throws ControlRefused, a failing plug-in DriverError.
    void SetControl(PF_ParamIndex index, const std::string& value);
    // `user`: as a user changes it in the effect controls, where a greyed
    // control cannot be changed either.
    void Set(const std::string& label, std::string value, bool user = false);
    // Presses a button or toggles a checkbox; returns what the host showed.
    std::vector<std::string> Click(const std::string& label);
    // The control a user means by `label` (as Set and Click find it). Throws
    // a usage error naming `option` when there is none.
    PF_ParamIndex Find(const std::string& label, const std::string& option) const;
    // The host of the first job: its preferences, its panel.
    standin::Host& MainHost();
    // The controls as a table (or JSON), after the last UI update.
    std::string ControlsTable() const;
    std::string ControlsJson() const;
    std::string About();
    // The packed version word the module wrote at global set-up.
    unsigned long PluginVersion() const;
    // The controls as the panel shows them now, the effect's input included.
    std::vector<standin::ControlRow> Controls() const;
    // The module the effect was loaded from.
    const std::string& ModulePath() const;

    // The downsampling of the frames rendered from now on, as a host's
    // preview resolution changes it. Not while a frame renders.
    void SetDownsample(int downsample);

    // The background layer's pixels from now on (a still background is set
    // once for every frame). Every frame rendered at once shares them.
    void SetBackground(Image background);
    void SetBackground(std::shared_ptr<const Image> background);
    // Renders one frame: `foreground` is the layer carrying the effect,
    // `background` (when not null) replaces the background layer's pixels
    // for this frame. Up to `jobs` calls may run at once. Throws DriverError.
    Image Render(Image foreground, Image* background, long frame);
    // The same frame once per View value in `views`, as the user would see
    // it with View set so.
    std::vector<Image> RenderViews(Image foreground, Image* background, long frame,
                                   const std::vector<int>& views);
    // The same with the foreground's pixels shared, not copied, for a
    // caller that renders one foreground many times.
    std::vector<Image> RenderViews(std::shared_ptr<const Image> foreground, Image* background,
                                   long frame, const std::vector<int>& views);

    // One picture of a frame.
    struct Output {
        int view = 0;  // a View value; 0: as the controls say
        // The composition rather than the effect's layer alone: the layer
        // over the background layer, each where the composition places it
        // (collapsing changes what the effect sees, not where a layer lies),
        // taken with the Over of `alpha` (CompositeFrame), in the
        // composition's frame.
        bool composition = false;
        // The composition cut to the layer's rectangle, for a picture beside
        // the layer's own (the contact sheet).
        bool layer_area = false;
        AlphaConvention alpha = AlphaConvention::kStraight;
    };
    // The frame rendered once per distinct view, as each output asks; the
    // foreground shared or not as for RenderViews.
    std::vector<Image> RenderOutputs(Image foreground, Image* background, long frame,
                                     const std::vector<Output>& outputs);
    std::vector<Image> RenderOutputs(std::shared_ptr<const Image> foreground, Image* background,
                                     long frame, const std::vector<Output>& outputs);

    // Full-frame passes over pixels the host made for the last frame rendered
    // (iterations, copies, fills, transfers), for the timing floor.
    long LastFramePasses() const;
    // The threads the host's iterations run on, and body(begin, end) over
    // contiguous blocks of [0, count) on those threads: what a pass of the
    // host costs at least is measured where the host makes its passes.
    int HostThreads() const;
    void ForHostBlocks(long count, const std::function<void(long begin, long end)>& body);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora_driver
