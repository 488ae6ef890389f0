// The options that set a scene's settings on any subcommand that renders
// one (render, serve), and the command-line text that gives them back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control_options.h"
#include "numeric_options.h"
#include "driver/scene_settings.h"

namespace velmora_command_line {

using velmora_driver::SceneSettings;

// The scene's options on one subcommand; -q is the front end's, whose
// quiet means more or less.
class SceneOptions {
public:
    // What the subcommands say differently of the same option.
    struct Wording {
        std::string controls_when;   // "Set a control" + this, as ControlOptions
        std::string depth_default;   // "(default: ...)" of --depth
        bool output_colour = false;  // --output-colorspace: the command writes files
    };
    // Defines the options on `app`, writing into `scene`: the inputs first,
    // then what `after_inputs` adds (the front end's own output, say), then
    // the rest.
    void Add(CLI::App* app, NumericOptions& numbers, SceneSettings* scene, const Wording& wording,
             const std::function<void()>& after_inputs = {});
    // After the command line is parsed: the control changes in order, and
    // whether the offset was given. Throws UsageError for a --size over
    // the frame size bound.
    void Finish() const;

private:
    SceneSettings* scene_ = nullptr;
    ControlOptions controls_;
    CLI::Option* background_offset_ = nullptr;
    CLI::Option* foreground_offset_ = nullptr;
};

// The scene as velmora render arguments: the inputs (-f, -b), and the
// settings that differ from their defaults (--scene-gamma, the size and the
// offsets, uncollapsed layers, --frames, --plugin, the colour options). The threads, the depth and the changes are
// not said: the copied command renders on every core at its output's depth,
// with the changes it says itself.
struct SceneArguments {
    std::vector<std::string> inputs, settings;
};
SceneArguments SceneArgumentsOf(const SceneSettings& scene);

}  // namespace velmora_command_line
