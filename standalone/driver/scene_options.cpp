/*
 * Declares the scene's command-line options, then converts, repeats and checks the settings they
 * fill. Add binds the options to a SceneSettings owned by the caller, so parsing writes straight
 * into it; Finish must run after parsing, because it supplies the control changes and the two
 * offset_given marks. The later functions read that finished struct: one set makes the driver's
 * settings, another writes the scene back out as arguments. The frame functions work in sequence:
 * InputFrames decides which frames there are, and CheckInputsPresent then looks for their files.
 */
#include "scene_options.h"

#include <filesystem>

#include "cli_error.h"
#include "module_location.h"
#include "readable_file.h"
#include "text.h"

namespace velmora_driver {

// Keeps the pointer to `scene` and hands CLI11 references to its fields, so the struct has to stay
// alive and in place through parsing and Finish. Nothing is read from the command line here.
void SceneOptions::Add(CLI::App* app, NumericOptions& numbers, SceneSettings* scene,
                       const Wording& wording, const std::function<void()>& after_inputs) {
    scene_ = scene;
    app->add_option("-f,--foreground", scene->foreground,
                    "Foreground image (the layer the effect sits on); for a sequence '#' or '@' "
                    "(a digit each) or %04d")
        ->required();
    app->add_option("-b,--background", scene->background,
                    "Background image, chosen as Background Layer (a still serves every frame)");
    // Called between the inputs and the controls, so options the caller adds here are registered
    // at that point. An empty std::function would throw when called, hence the test.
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
    // The handle is kept for Finish: the stored 0,0 looks the same whether the user typed it or
    // left the option out, and the option's count tells the two apart.
    background_offset_ =
        numbers.AddPair(app, "--background-offset", "X,Y", ",", &scene->background_x,
                        &scene->background_y, kOffset,
                        "Where the background layer's top-left corner lies in the composition "
                        "(default 0,0)");
    foreground_offset_ =
        numbers.AddPair(app, "--foreground-offset", "X,Y", ",", &scene->foreground_x,
                        &scene->foreground_y, kOffset,
                        "Where the foreground layer's top-left corner lies in the composition "
                        "(default: centred, as a host places a new layer)");
    // The callback captures the pointer by value, so it stays valid after Add returns; it runs
    // while the command line is parsed.
    app->add_flag_callback(
        "--uncollapsed",
        [scene] { scene->foreground_collapse = scene->background_collapse = false; },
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

// The parameters are long long so that int sides are widened before they are multiplied. An unset
// frame of 0 x 0 passes, and so does one of exactly kMaxImagePixels. The message counts a
// megapixel as 1,048,576 pixels, from the shift by 20.
void CheckFrameSize(const std::string& option, long long width, long long height) {
    if (width * height > kMaxImagePixels)
        throw UsageError(option, "at most " + std::to_string(kMaxImagePixels >> 20) +
                                     " megapixels, got " + std::to_string(width) + "x" +
                                     std::to_string(height));
}

// Needs Add and the parse behind it, since scene_ and both offset handles are set in Add. It is
// const and still changes the scene, because it writes through the stored pointer.
void SceneOptions::Finish() const {
    // Each side is within its range already; the whole frame is bounded as
    // an input's is, before anything of that size is made.
    CheckFrameSize("--size", scene_->width, scene_->height);
    scene_->changes = controls_.InOrder();
    scene_->background_offset_given = background_offset_->count() > 0;
    scene_->foreground_offset_given = foreground_offset_->count() > 0;
}

CompositionLayout LayoutOf(const SceneSettings& scene) {
    CompositionLayout layout;
    layout.width = scene.width;
    layout.height = scene.height;
    layout.plate_x = scene.background_x;
    layout.plate_y = scene.background_y;
    // Without a given offset the layer fields keep CompositionLayout's own defaults, which is how
    // a layer stays centred. A typed 0,0 is copied and puts it at the top left instead. The plate
    // needs no such test, as its default is 0,0 anyway.
    if (scene.foreground_offset_given) {
        layout.layer_x = scene.foreground_x;
        layout.layer_y = scene.foreground_y;
    }
    return layout;
}

// Takes `depth` apart from the scene because scene.depth may still be 0, meaning the front end's
// default.
DriverSettings DriverSettingsFor(const SceneSettings& scene, const SceneColour& colour,
                                 const ImageInfo& foreground, int depth) {
    DriverSettings settings;
    settings.plugin_path = PluginPath(scene.plugin);
    settings.threads = scene.threads;
    settings.background = !scene.background.empty();
    // The first source that applies wins: a given --scene-gamma, then the foreground's samples for
    // raw colour, then the working space. With --scene-gamma 1.8 and raw colour the result is 1.8,
    // and the foreground is not consulted.
    settings.scene_gamma = scene.scene_gamma ? *scene.scene_gamma
                           : colour.raw      ? SceneGammaFor(foreground)
                                             : colour.Gamma();
    settings.foreground_collapse = scene.foreground_collapse;
    settings.background_collapse = scene.background_collapse;
    settings.layout = LayoutOf(scene);
    settings.depth = depth;
    return settings;
}

// Writes settings as arguments where they differ from their defaults, so a plain scene yields
// little more than its inputs. Inputs and settings go in separate lists. It reads
// foreground_offset_given, so Finish must have run. Depth, threads and control changes are not
// written by this function.
SceneArguments SceneArgumentsOf(const SceneSettings& scene) {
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
    if (scene.width || scene.height) {
        s.push_back("--size");
        s.push_back(std::to_string(scene.width) + "x" + std::to_string(scene.height));
    }
    // A typed 0,0 is dropped here without loss, since LayoutOf gives the same layout for it as for
    // no option.
    if (scene.background_x || scene.background_y) {
        s.push_back("--background-offset");
        s.push_back(std::to_string(scene.background_x) + "," + std::to_string(scene.background_y));
    }
    // Tests the mark and not the numbers: 0,0 is a real position for this layer, different from
    // the centred default.
    if (scene.foreground_offset_given) {
        s.push_back("--foreground-offset");
        s.push_back(std::to_string(scene.foreground_x) + "," + std::to_string(scene.foreground_y));
    }
    // Collapsed layers are the default and need no argument. When both are uncollapsed one flag
    // covers them, otherwise the flag of the single layer is written.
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

// kDepths spans 8 to 32, so a number between them, such as 12, has to be refused here. So is 0:
// the caller must replace it with a real default first.
void CheckDepth(int depth) {
    if (depth == 8 || depth == 32) return;
    if (depth == 16)
        throw UsageError("--depth",
                         "16 is not supported: the effect renders 8-bit and float (use 8 or 32)");
    throw UsageError("--depth", "expected 8 or 32, got " + std::to_string(depth));
}

std::vector<long> InputFrames(const std::string& frames_option, const FramePattern& fg,
                              const FramePattern& bg) {
    std::vector<long> frames;
    if (!frames_option.empty()) {
        return ParseFrameList(frames_option);
    }
    // The foreground decides when both inputs are sequences; the background's frames count only
    // beside a still foreground.
    const FramePattern* seq = fg.IsSequence() ? &fg : bg.IsSequence() ? &bg : nullptr;
    if (!seq) return frames;
    const std::vector<long> on_disk = seq->FramesOnDisk();
    if (on_disk.empty()) {
        const std::string folder = std::filesystem::path(seq->Text()).parent_path().string();
        // A bare file name has no parent path, so "." stands for the current folder. The check
        // comes before the search for near matches, so an error it throws is reported in place of
        // "no files match".
        CheckListableFolder(folder.empty() ? "." : folder, seq->Text());
        const std::string near = seq->NearMatches();
        throw CliError(seq->Text(),
                       "no files match the pattern" + (near.empty() ? "" : "; " + near));
    }
    // Relies on FramesOnDisk being ascending and not empty. Gaps are filled: files 1, 2 and 5 give
    // 1 to 5, and CheckInputsPresent can then report 3 and 4 as missing.
    for (long f = on_disk.front(); f <= on_disk.back(); ++f) frames.push_back(f);
    return frames;
}

// An empty pattern means the input was not given and passes. With an empty frame list no file is
// looked up.
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames) {
    if (pattern.Text().empty()) return;
    namespace fs = std::filesystem;
    std::vector<long> missing;
    std::error_code ec;
    // A file whose folder may not be searched is not known to be missing:
    // reading it names the reason.
    for (long f : frames)
        if (!fs::exists(pattern.Path(f), ec) && !ec) missing.push_back(f);
    if (missing.empty()) return;
    // A still has the same path for each frame, so it would be listed once per frame; one plain
    // message replaces that list.
    if (!pattern.IsSequence()) throw CliError(pattern.Text(), "no such file");
    // Not one frame there: the pattern itself may be wrong.
    const std::string near = missing.size() == frames.size() ? pattern.NearMatches() : "";
    if (!near.empty())
        throw CliError(pattern.Text(),
                       "no file of frames " + DescribeFrames(missing) + "; " + near);
    throw CliError(pattern.Text(), "missing " +
                                       std::string(missing.size() == 1 ? "frame " : "frames ") +
                                       DescribeFrames(missing));
}

}  // namespace velmora_driver
