/*
 * Defines --set and --preset on a command and, once CLI11 has parsed, merges their values into one
 * list. CLI11 keeps each option's values separately, so the interleaving comes from parse_order.
 */
#include "control_options.h"

namespace velmora_command_line {

using namespace velmora_driver;

void ControlOptions::Add(CLI::App* app, const std::string& when) {
    app_ = app;
    // One value per occurrence, so that a positional argument after it
    // (click's label) stays one.
    set_ = app->add_option("--set", sets_, "Set a control" + when + ": LABEL=VALUE (repeatable)")
               ->allow_extra_args(false);
    preset_ = app->add_option("--preset", presets_,
                              "Apply a preset file's controls" + when + " (repeatable)")
                  ->allow_extra_args(false);
}

// For "--set A=1 --preset p --set B=2" parse_order gives set, preset, set, so the list is A=1, p,
// B=2.
std::vector<ControlChange> ControlOptions::InOrder() const {
    std::vector<ControlChange> changes;
    size_t s = 0, p = 0;
    for (const CLI::Option* o : app_->parse_order()) {
        if (o == set_ && s < set_->results().size())
            changes.push_back({ControlChange::kSet, set_->results()[s++]});
        else if (o == preset_ && p < preset_->results().size())
            changes.push_back({ControlChange::kPreset, preset_->results()[p++]});
    }
    return changes;
}

}  // namespace velmora_command_line
