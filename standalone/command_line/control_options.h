// The --set and --preset options every command that changes controls takes.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/preset.h"

namespace velmora_command_line {

using velmora_driver::ControlChange;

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

}  // namespace velmora_command_line
