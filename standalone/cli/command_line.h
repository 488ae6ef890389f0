// The velmora command line: every subcommand and its options, each number
// with its range. main parses argv with it; the tests and the fuzz target
// parse with the very same definitions.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "numeric_options.h"

namespace velmora_cli {

// --set and --preset of one command. Their occurrences, in the order given,
// become the command's changes of the controls, so a later --set overrides
// a preset and a later preset the --set flags before it.
class ControlOptions {
public:
    void Add(CLI::App* app, const std::string& when);
    std::vector<ControlChange> InOrder() const;

private:
    CLI::App* app_ = nullptr;
    CLI::Option* set_ = nullptr;
    CLI::Option* preset_ = nullptr;
    std::vector<std::string> sets_, presets_;
};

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
    ControlOptions render_controls, params_controls, click_controls, bench_controls;

    RenderOptions render;
    ParamsOptions params;
    ClickOptions click;
    AboutOptions about;
    PiplOptions pipl;
    BenchOptions bench;

    CLI::App* render_command = nullptr;
    CLI::App* params_command = nullptr;
    CLI::App* click_command = nullptr;
    CLI::App* about_command = nullptr;
    CLI::App* pipl_command = nullptr;
    CLI::App* bench_command = nullptr;
};

}  // namespace velmora_cli
