// The effect controls as data: what the user sees of each control of the
// instance, for the velmora command and for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/pf_types.h"

namespace standin {

class EffectInstance;

// What kind of control a row is, by the parameter type it was registered with.
enum class ControlType {
    kLayer,
    kCheckbox,
    kPopup,
    kSlider,
    kGroupStart,
    kGroupEnd,
    kButton,
    kUnknown
};

// The type as `velmora params` and its JSON write it: layer, checkbox, popup,
// slider, group_start, group_end, button (unknown for any other).
const char* TypeName(ControlType type);

struct ControlRow {
    PF_ParamIndex index = 0;
    // What the control is called in the panel: its label, or for a control
    // with an empty label the text beside its box or on its button.
    std::string label;
    std::string text;  // beside the box (checkbox) or on the button
    ControlType type = ControlType::kUnknown;
    std::optional<A_long> disk_id;  // none for the effect's own input
    // Checkbox 0/1, popup 1-based, slider value, layer id; none for a layer
    // without a layer and for rows that hold no value.
    std::optional<double> value;
    std::optional<double> dephault;
    std::optional<double> valid_min, valid_max, slider_min, slider_max;  // sliders
    std::vector<std::string> choices;  // popups, separators included
    bool hidden = false;
    bool greyed = false;     // PF_PUI_DISABLED
    bool collapsed = false;  // PF_ParamFlag_COLLAPSE_TWIRLY / START_COLLAPSED
    // Registered PF_PUI_INVISIBLE: shown only while the plug-in reveals it.
    bool invisible = false;
    // The innermost group the row belongs to (a group end: the one it closes).
    std::optional<std::string> group;
};

std::vector<ControlRow> ReadControls(const EffectInstance& effect);

// A popup's choices from the names it registers, one string with a '|'
// between each two.
std::vector<std::string> SplitChoices(const std::string& names);

// The choice a popup lists as a separator line: it takes a number among the
// choices (saved projects count it), and no user picks it.
bool IsSeparator(const std::string& choice);

// The 1-based number of the choice `text` names among `choices`, by its
// number or by its name in any case (the first of that name); 0 for neither
// and for a separator.
long ChoiceNumber(const std::vector<std::string>& choices, const std::string& text);

// The value as a user types it: on/off, a popup's choice, a number, a layer
// id or "none"; empty for rows without a value.
std::string ValueText(const ControlRow& row);

// The shortest text that reads back as `v` (as a float when `single`:
// ranges and defaults are single precision, slider values double); whole
// numbers without exponent or fraction. "null" when `v` is not finite.
std::string NumberText(double v, bool single);

}  // namespace standin
