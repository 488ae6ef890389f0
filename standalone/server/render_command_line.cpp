#include "render_command_line.h"

#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora_serve {

namespace {

bool Plain(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '=' ||
              c == ':' || c == ',' || c == '+' || c == '#' || c == '%'))
            return false;
    return text[0] != '#';  // a comment, at the start of a word
}

std::string ValueText(const velmora_cli::PresetValue& value) {
    if (value.is_boolean) return value.on ? "on" : "off";
    return NumberText(value.number);
}

}  // namespace

std::string NumberText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return nlohmann::json(value).dump();  // the shortest text that reads back the same
}

std::string ShellQuoted(const std::string& text) {
    if (Plain(text)) return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string RenderCommandLine(const SceneSettings& scene, const velmora_cli::Preset& preset,
                              const std::vector<standin::ControlRow>& rows,
                              const std::string& output, bool composite) {
    std::vector<std::string> args{"velmora", "render", "-f", scene.foreground};
    if (!scene.background.empty()) {
        args.push_back("-b");
        args.push_back(scene.background);
    }
    args.push_back("-o");
    args.push_back(output);
    // The layer belongs to the composition, not to a preset: -b picks the
    // background, and any other choice made on the page is said here.
    for (const standin::ControlRow& row : rows) {
        if (row.type != "layer" || !row.disk_id) continue;
        const std::string choice = !row.value ? "none" : *row.value == 1 ? "foreground" : "background";
        if (choice == (scene.background.empty() ? "none" : "background")) continue;
        args.push_back("--set");
        args.push_back(row.label + "=" + choice);
    }
    for (const velmora_cli::PresetControl& control : preset.controls) {
        const standin::ControlRow* row = nullptr;
        for (const standin::ControlRow& r : rows)
            if (r.disk_id && *r.disk_id == control.disk_id) row = &r;
        const double value = control.value.is_boolean ? (control.value.on ? 1 : 0)
                                                      : control.value.number;
        if (row && row->dephault && *row->dephault == value) continue;
        args.push_back("--set");
        args.push_back(control.label + "=" + ValueText(control.value));
    }
    if (composite) args.push_back("--composite");
    if (scene.scene_gamma) {
        args.push_back("--scene-gamma");
        args.push_back(NumberText(*scene.scene_gamma));
    }
    if (scene.background_x || scene.background_y) {
        args.push_back("--background-offset");
        args.push_back(std::to_string(scene.background_x) + "," + std::to_string(scene.background_y));
    }
    if (scene.background_collapse) args.push_back("--background-collapse");
    if (scene.foreground_collapse) args.push_back("--foreground-collapse");
    if (!scene.frames.empty()) {
        args.push_back("--frames");
        args.push_back(scene.frames);
    }
    if (!scene.plugin.empty()) {
        args.push_back("--plugin");
        args.push_back(scene.plugin);
    }
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + ShellQuoted(a);
    return line;
}

}  // namespace velmora_serve
