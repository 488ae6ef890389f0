// The velmora command line: every subcommand and its options, each number
// with its range. main parses argv with it; the tests and the fuzz target
// parse with the very same definitions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "command_line/control_options.h"
#include "command_line/numeric_options.h"
#include "command_line/scene_options.h"
#include "command_line/subcommands.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

struct CommandLine {
    CommandLine();  // defines every subcommand and option
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // CLI::App::parse, then each command's control changes in order. Throws
    // what parse throws, and CliError for a number outside its range.
    void Parse(int argc, char** argv);
    // The command parsed, run. Throws CliError.
    int Run() const;

    CLI::App app{"Renders image files through the Velmora light-wrap effect.", "velmora"};
    NumericOptions numbers;
    SceneOptions render_scene;
    ControlOptions params_controls, click_controls, bench_controls;

    RenderOptions render;
    ParamsOptions params;
    ClickOptions click;
    AboutOptions about;
    PiplOptions pipl;
    BenchOptions bench;
    PreferencesOptions preferences;

    CLI::App* render_command = nullptr;
    CLI::App* params_command = nullptr;
    CLI::App* click_command = nullptr;
    CLI::App* about_command = nullptr;
    CLI::App* pipl_command = nullptr;
    CLI::App* bench_command = nullptr;
    CLI::App* preferences_command = nullptr;
    // The front ends' own subcommands (serve), after the command's.
    std::vector<std::unique_ptr<Subcommand>> registered;
};

}  // namespace velmora_cli
