/*
 * Binds a scene's command-line options to its settings and turns settings back into arguments. Add
 * defines the options with pointers into the scene, so CLI11 fills it during the parse; Finish
 * must run after that to check the frame size and store what only the whole command line tells:
 * the order of the control changes and whether each offset was given. SceneArgumentsOf goes the
 * other way and relies on foreground_offset_given, which Finish sets.
 */
#include "scene_options.h"

#include <CLI/CLI.hpp>

#include "driver/number_text.h"

namespace velmora_command_line {

using namespace velmora_driver;

namespace {

// --working-space, --foreground-colorspace, --background-colorspace and
// --raw on `app` (and --output-colorspace when `output`), writing into
// `colour`.
void AddColourOptions(CLI::App* app, ColourSettings* colour, bool output) {
    CLI::Option* raw =
        app->add_flag("--raw", colour->raw,
                      "No colour management: every file's samples as they are, whatever their "
                      "colour spaces, and Scene Gamma from the foreground's samples");
    std::vector<CLI::Option*> names = {
        app->add_option("--working-space", colour->working_space,
                        "The colour space the effect works in (default: the foreground's); "
                        "Scene Gamma follows it"),
        app->add_option("--foreground-colorspace", colour->foreground_space,
                        "The foreground files' colour space (default: what each file says, else "
                        "sRGB for integer samples and linear for float)"),
        app->add_option("--background-colorspace", colour->background_space,
                        "The background files' colour space (default: as the foreground's)"),
    };
    // Without output files the option is not defined, and output_space keeps the value it had.
    if (output)
        names.push_back(app->add_option(
            "--output-colorspace", colour->output_space,
            "The output files' colour space (default: sRGB for integer samples and contact "
            "sheets, linear for float samples)"));
    for (CLI::Option* name : names) {
        name->type_name("NAME");
        // CLI11 records the exclusion on both options, so --raw with one of these names is refused
        // in either order.
        raw->excludes(name);
    }
}

}  // namespace

// The scene must stay at the same address until Finish has run, since the options and scene_ point
// into it. The checks kept in numbers point into it too.
void SceneOptions::Add(CLI::App* app, NumericOptions& numbers, SceneSettings* scene,
                       const Wording& wording, const std::function<void()>& after_inputs) {
    scene_ = scene;
    app->add_option("-f,--foreground", scene->foreground,
                    "Foreground image (the layer the effect sits on); for a sequence '#' or '@' "
                    "(a digit each) or %04d")
        ->required();
    app->add_option("-b,--background", scene->background,
                    "Background image, chosen as Background Layer (a still serves every frame)");
    // An empty function tests false, so a command with nothing to add skips this. CLI11's help
    // lists options in the order defined, which puts the front end's own right after the inputs.
    if (after_inputs) after_inputs();
    controls_.Add(app, wording.controls_when);
    numbers.Add(app, "--depth", &scene->depth, kDepths,
                "Render depth: 8 or 32 (default: " + wording.depth_default + ")");
    numbers.Add(app, "--scene-gamma", &scene->scene_gamma, kSceneGamma,
                "Working-space gamma of the composition (default: the working space's, 1.0 "
                "for linear ones, 2.2 for sRGB and other encodings)");
    numbers.Add(app, "--threads", &scene->threads, kThreads,
                "Threads of the host's iterate suites (0: all)");
    numbers.AddPair(app, "--size", "WxH", "xX", &scene->width, &scene->height, kCompositionSide,
                    "The composition's frame (default: the background's display window, else the "
                    "foreground's)");
    // The option is kept because the values cannot tell an offset of 0,0 that was given from one
    // left out; Finish asks its count.
    background_offset_ = numbers.AddPair(
        app, "--background-offset", "X,Y", ",", &scene->background_x, &scene->background_y, kOffset,
        "Where the background layer's top-left corner lies in the composition "
        "(default 0,0)");
    foreground_offset_ = numbers.AddPair(
        app, "--foreground-offset", "X,Y", ",", &scene->foreground_x, &scene->foreground_y, kOffset,
        "Where the foreground layer's top-left corner lies in the composition "
        "(default: centred, as a host places a new layer)");
    // A shorthand for the two flags below; the three only ever write false, so they combine in any
    // order.
    app->add_flag_callback(
        "--uncollapsed", [scene] { scene->foreground_collapse = scene->background_collapse = false; },
        "Both layers as a host renders layers without collapsed transformations: the effect "
        "warns, and sees the background in its own layer space");
    app->add_flag_callback(
        "--foreground-uncollapsed", [scene] { scene->foreground_collapse = false; },
        "The foreground layer without collapsed transformations");
    app->add_flag_callback(
        "--background-uncollapsed", [scene] { scene->background_collapse = false; },
        "The background layer without collapsed transformations");
    // Collapsed is the default; the flags that asked for it stay accepted.
    app->add_flag("--background-collapse", scene->background_collapse,
                  "Collapse transformations on the background layer (the default)");
    app->add_flag("--foreground-collapse", scene->foreground_collapse,
                  "Collapse transformations on the foreground layer (the default)");
    AddColourOptions(app, &scene->colour, wording.output_colour);
    app->add_option("--frames", scene->frames, "Frames: 1-48, 1-48x2 (every second), 1,3,5,10-12");
    app->add_option("--plugin", scene->plugin, "Plug-in module to load");
}

void SceneOptions::Finish() const {
    // Each side is within its range already; the whole frame is bounded as
    // an input's is, before anything of that size is made.
    CheckFrameSize("--size", scene_->width, scene_->height);
    scene_->changes = controls_.InOrder();
    scene_->background_offset_given = background_offset_->count() > 0;
    scene_->foreground_offset_given = foreground_offset_->count() > 0;
}

SceneArguments SceneArgumentsOf(const SceneSettings& scene) {
    // Each element is one whole argument, unquoted: a file name with spaces stays a single
    // element, and quoting is left to whoever builds a line from them.
    SceneArguments args;
    args.inputs = {"-f", scene.foreground};
    if (!scene.background.empty()) {
        args.inputs.push_back("-b");
        args.inputs.push_back(scene.background);
    }
    std::vector<std::string>& s = args.settings;
    if (scene.scene_gamma) {
        s.push_back("--scene-gamma");
        s.push_back(NumberText(*scene.scene_gamma));
    }
    // One nonzero side is enough to write both; 0 and 0 write nothing, so the default frame
    // applies.
    if (scene.width || scene.height) {
        s.push_back("--size");
        s.push_back(std::to_string(scene.width) + "x" + std::to_string(scene.height));
    }
    // The background's default is 0,0, so a given 0,0 needs no argument: leaving it out means the
    // same.
    if (scene.background_x || scene.background_y) {
        s.push_back("--background-offset");
        s.push_back(std::to_string(scene.background_x) + "," + std::to_string(scene.background_y));
    }
    // The foreground's default is centred, not 0,0, so its values alone do not show whether it was
    // set. The flag keeps a given 0,0 in the text as "--foreground-offset 0,0".
    if (scene.foreground_offset_given) {
        s.push_back("--foreground-offset");
        s.push_back(std::to_string(scene.foreground_x) + "," + std::to_string(scene.foreground_y));
    }
    // At most one flag is written: both layers uncollapsed give --uncollapsed, one gives its own
    // flag, and two collapsed layers give none.
    if (!scene.background_collapse && !scene.foreground_collapse)
        s.push_back("--uncollapsed");
    else if (!scene.background_collapse)
        s.push_back("--background-uncollapsed");
    else if (!scene.foreground_collapse)
        s.push_back("--foreground-uncollapsed");
    if (!scene.frames.empty()) {
        s.push_back("--frames");
        s.push_back(scene.frames);
    }
    if (!scene.plugin.empty()) {
        s.push_back("--plugin");
        s.push_back(scene.plugin);
    }
    for (const std::string& arg : ColourArguments(scene.colour)) s.push_back(arg);
    return args;
}

}  // namespace velmora_command_line
