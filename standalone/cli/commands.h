// The subcommands and the options each takes, as parsed from the command line
// (velmora_options.cpp, where each number's range is checked).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/module_location.h"
#include "driver/preset.h"
#include "command_line/scene_options.h"
#include "driver/usable_cores.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

// The scene (inputs, controls, layers, gamma, threads, module) as serve
// takes it too, and what render alone is given.
struct RenderOptions : SceneSettings {
    std::string output;
    std::string view;
    bool composite = false;   // the composition, not the layer alone
    std::string datatype;     // -d: the output file's samples; empty: from the inputs
    std::string compression;  // empty: the format's own
    int downsample = 1;
    int jobs = 1;
    int sheet_width = 3840;  // the contact sheet's widest (kDefaultSheetWidth); 0: full size
    bool skip_existing = false;
    // --task I/N: a farm task's chunk of the frames (0/0: every frame).
    int task_index = 0, task_count = 0;
    bool verbose = false;
};

struct ParamsOptions {
    std::vector<ControlChange> changes;
    bool foreground_collapse = true;   // a file has no transformations to rasterize
    bool background_collapse = false;  // with a background layer
    bool quiet = false;
    bool json = false;
    bool explain = false;
    std::string save_preset;
    std::string plugin;
};

struct ClickOptions {
    std::string label;
    std::vector<ControlChange> changes;
    std::optional<double> scene_gamma;
    bool foreground_collapse = true;   // a file has no transformations to rasterize
    bool background_collapse = false;  // with a background layer
    bool quiet = false;
    std::string plugin;
};

struct PreferencesOptions {
    bool reset = false;
};

struct AboutOptions {
    std::string plugin;
};

struct PiplOptions {
    std::string file;
};

struct BenchOptions {
    int width = 1920, height = 1080;
    int frames = 10;
    int depth = 32;
    int threads = 0;
    std::string view;
    std::vector<ControlChange> changes;
    bool json = false;
    std::string plugin;
};

// Each returns the exit code or throws CliError.
int RunRender(const RenderOptions& options);
int RunParams(const ParamsOptions& options);
int RunClick(const ClickOptions& options);
int RunAbout(const AboutOptions& options);
int RunPipl(const PiplOptions& options);
int RunBench(const BenchOptions& options);
int RunPreferences(const PreferencesOptions& options);

// Prints the command's version and the version the plug-in module reports
// at global set-up.
int RunVersion();

}  // namespace velmora_cli
