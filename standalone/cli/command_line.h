// The velmora command line: every subcommand and its options, each number
// with its range. main parses argv with it; the tests and the fuzz target
// parse with the very same definitions.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "numeric_options.h"
#include "standin/iterate.h"

namespace velmora_cli {

// The ranges of the scene options the rendering commands share.
inline const WholeRange kDepths{8, 32, "8 or 32"};
// The host's own limit: past it oneTBB cannot make the arena.
inline const WholeRange kThreads{0, standin::IterateEngine::kMaxThreads};
// Working spaces lie around 1.0 (linear) to 2.6; a gamma is positive and
// finite, and this range keeps it a normal 32-bit float, as the host
// reports it, with room on both sides.
inline const RealRange kSceneGamma{0.01, 100.0};
// Whole pixels; a layer a million pixels off the frame is out of sight, and
// every rectangle the host and the effect derive from it stays far inside
// 32-bit arithmetic.
inline const WholeRange kOffset{-1000000, 1000000};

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
    PreferencesOptions preferences;

    CLI::App* render_command = nullptr;
    CLI::App* params_command = nullptr;
    CLI::App* click_command = nullptr;
    CLI::App* about_command = nullptr;
    CLI::App* pipl_command = nullptr;
    CLI::App* bench_command = nullptr;
    CLI::App* preferences_command = nullptr;
    CLI::Option* background_offset = nullptr;
};

}  // namespace velmora_cli
