#include "control_explanations.h"

#include <cstring>

#include "driver/control_takes.h"
#include "driver/effect_vocabulary.h"

namespace velmora_cli {

using namespace velmora_driver;

namespace {

struct Explanation {
    A_long disk_id;     // as saved projects and presets name the control
    const char* label;  // as the panel names it, for the reader
    const char* what;
    const char* unit;   // empty: the range speaks for itself
};

// By disk ID, which stays when a label is reworded; a control missing here
// still gets its type and range.
constexpr Explanation kExplanations[] = {
    {29, "About", "the effect's version and its maker's home page", ""},
    {7, "Background Layer", "the layer whose light wraps the foreground; none: no wrap", ""},
    {26, "Silence Warnings", "stop showing the rasterization warning, for good (a preference)", ""},
    {8, "Background Blur", "how far the background's light is spread before it wraps", "pixels"},
    {9, "Wrap Width", "how far the wrap reaches in from the foreground's edges", "pixels"},
    {12, "Blend Mode", "how the wrap is laid over the foreground", ""},
    {24, "Exposure", "the background's brightness before it wraps", "multiplier, 1 unchanged"},
    {23, "Tint / Saturation",
     "the background's saturation before it wraps: below 0 towards grey (-100 grey), above 0 "
     "more saturated; it takes no tint colour",
     "percent"},
    {18, "Luminance Bias", "make the wrap follow the foreground's bright areas", ""},
    {19, "Bias Amount", "how much the foreground's brightness weights the wrap", "percent"},
    {22, "Bias Exposure", "the foreground's brightness as the bias reads it", "multiplier"},
    {20, "Bias Gamma", "the curve the bias puts the foreground's brightness through", "gamma, 1 straight"},
    {13, "Linear Workflow", "work in linear light", ""},
    {14, "Auto Detect Gamma",
     "linear light when the composition's working space has a gamma above 1.6 (--scene-gamma)", ""},
    {15, "Gamma Correction", "linear light, when Auto Detect Gamma is off", ""},
    {16, "Gamma Info", "show the working space's gamma as the effect detects it", ""},
    {11, "View", "what the effect shows: the background, the matte, the wrap alone, on black, or the result",
     ""},
    {28, "Premult Background", "hold the background out by its own alpha before it wraps", ""},
    {10, "Blend With Original", "fade the wrap out, towards the untouched foreground", "percent"},
    {32, "the website button", "open the maker's home page in the browser", ""},
    {5, "Debug", "developer controls, hidden", ""},
};

const Explanation* ExplanationOf(const standin::ControlRow& row) {
    for (const Explanation& e : kExplanations)
        if (row.disk_id && *row.disk_id == e.disk_id) return &e;
    return nullptr;
}

}  // namespace

std::string ExplainControls(const std::vector<standin::ControlRow>& rows) {
    std::string text;
    int depth = 0;
    for (const standin::ControlRow& row : rows) {
        if (row.type == standin::ControlType::kGroupEnd) {
            if (depth > 0) --depth;
            continue;
        }
        const bool shown = !row.hidden && !row.label.empty() && row.disk_id;
        if (row.type == standin::ControlType::kGroupStart) {
            if (shown) ++depth;
        }
        if (!shown) continue;
        const Explanation* e = ExplanationOf(row);
        const bool group = row.type == standin::ControlType::kGroupStart;
        std::string line(size_t(2 * (depth - group)), ' ');
        line += row.label;
        if (row.type == standin::ControlType::kGroupStart) {
            line += ":";
            if (e) line += std::string(" ") + e->what;
            text += line + "\n";
            continue;
        }
        line += " - ";
        line += e ? e->what : standin::TypeName(row.type);
        const std::string range = TakesText(row, TakesFor::kReading);
        std::string detail = e && std::strlen(e->unit) ? std::string(e->unit) : "";
        if (!range.empty()) detail += (detail.empty() ? "" : ", ") + range;
        if (!detail.empty()) line += " (" + detail + ")";
        text += line + "\n";
    }
    return text;
}

}  // namespace velmora_cli
