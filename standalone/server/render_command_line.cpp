#include "render_command_line.h"

#include <cmath>

#include "command_line/scene_options.h"
#include "command_line/shell_text.h"
#include "driver/number_text.h"
#include "standin/user_text.h"

namespace velmora_serve {

namespace {

std::string ValueText(const velmora_driver::PresetValue& value) {
    if (value.is_boolean) return value.on ? "on" : "off";
    return velmora_driver::NumberText(value.number);
}

// A popup's choice by its name, which a reader of a farm script understands
// and --set takes; its number where the name would not read back as that
// choice (a separator, or a name two choices share).
std::string SettingText(const velmora_driver::PresetValue& value, const standin::ControlRow* row) {
    if (!row || row->type != standin::ControlType::kPopup || value.is_boolean)
        return ValueText(value);
    const double n = value.number;
    if (n != std::floor(n) || n < 1 || n > double(row->choices.size())) return ValueText(value);
    const std::string& name = row->choices[size_t(n) - 1];
    if (name.empty() || standin::IsSeparator(name)) return ValueText(value);
    for (size_t i = 0; i < row->choices.size(); ++i)
        if (i != size_t(n) - 1 && standin::Lower(row->choices[i]) == standin::Lower(name))
            return ValueText(value);
    return name;
}

}  // namespace

std::string RenderCommandLine(const SceneSettings& scene, const velmora_driver::Preset& preset,
                              const std::vector<standin::ControlRow>& rows, const std::string& output,
                              bool composite) {
    const velmora_command_line::SceneArguments scene_args =
        velmora_command_line::SceneArgumentsOf(scene);
    std::vector<std::string> args{"velmora", "render"};
    args.insert(args.end(), scene_args.inputs.begin(), scene_args.inputs.end());
    args.push_back("-o");
    args.push_back(output);
    // The layer belongs to the composition, not to a preset: -b picks the
    // background, and any other choice made on the page is said here.
    for (const standin::ControlRow& row : rows) {
        if (row.type != standin::ControlType::kLayer || !row.disk_id) continue;
        const std::string choice = !row.value        ? "none"
                                   : *row.value == 1 ? "foreground"
                                                     : "background";
        if (choice == (scene.background.empty() ? "none" : "background")) continue;
        args.push_back("--set");
        args.push_back(row.label + "=" + choice);
    }
    for (const velmora_driver::PresetControl& control : preset.controls) {
        const standin::ControlRow* row = nullptr;
        for (const standin::ControlRow& r : rows)
            if (r.disk_id && *r.disk_id == control.disk_id) row = &r;
        const double value = control.value.is_boolean ? (control.value.on ? 1 : 0)
                                                      : control.value.number;
        if (row && row->dephault && *row->dephault == value) continue;
        args.push_back("--set");
        args.push_back(control.label + "=" + SettingText(control.value, row));
    }
    args.insert(args.end(), scene_args.settings.begin(), scene_args.settings.end());
    // Last, where a reader of the command looks for what it writes.
    if (composite) args.push_back("--composite");
    return velmora_command_line::CommandLineText(args);
}

}  // namespace velmora_serve
