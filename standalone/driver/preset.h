// Presets: a look saved as a file and applied to another render. A preset
// names each control by its disk ID, the identity saved projects use, so a
// renamed label or a reordered panel reads it the same; the label rides
// beside it for people. The effect is named by its match name.
//
//   {
//     "preset_format": 1,
//     "effect": "Velmora", "match_name": "QVRN", "effect_version": "1.0.0",
//     "controls": [
//       {"disk_id": 8, "label": "Background Blur", "value": 10},
//       {"disk_id": 12, "label": "Blend Mode", "value": 4},
//       {"disk_id": 14, "label": "Auto Detect Gamma", "value": true},
//       ...
//     ]
//   }
//
// Sliders hold numbers, popups their 1-based choice number (separators
// count, as in projects), checkboxes true or false. A preset holds the
// effect's settings the user can reach: not the layer choice (that belongs to
// the composition), not buttons or groups, and not a control registered
// invisible (Silence Warnings: changing it writes the application's
// preference rather than a setting of the look).
#pragma once

#include <string>
#include <vector>

#include "host/pf_types.h"
#include "standin/control_panel.h"

namespace velmora_driver {

class EffectDriver;

// What the host knows of the effect from its resource description.
struct EffectIdentity {
    std::string name;        // "Velmora"
    std::string match_name;  // "QVRN"
    std::string version;     // "1.0.0"
};

// Reads the resource description built beside the module
// (<folder>/resources/<module name>.pipl). Throws DriverError.
EffectIdentity ReadEffectIdentity(const std::string& module_path);

struct PresetValue {
    bool is_boolean = false;
    bool on = false;    // checkbox
    double number = 0;  // slider value or popup choice number
};

struct PresetControl {
    A_long disk_id = 0;  // 0: a hand-written entry that names its control by label
    std::string label;   // for people; read back only where the disk ID is absent
    PresetValue value;
};

struct Preset {
    EffectIdentity effect;
    std::vector<PresetControl> controls;  // applied in this order
};

// The settings `rows` show (in panel order), as a preset of `effect`.
Preset PresetFromControls(const std::vector<standin::ControlRow>& rows, const EffectIdentity& effect);
// The look a preset file holds: the settings without View, which says how
// the user looks at the effect rather than what it renders (a farm reading
// the file should not render a Wrap Solo).
Preset LookOf(Preset preset, const std::vector<standin::ControlRow>& rows);
// The look of the driver's effect.
Preset PresetOf(const EffectDriver& driver);

// The file's text, one control per line.
std::string PresetToJson(const Preset& preset);
// Reads a preset's text; `source` names it in errors (the file's path).
// Checks the form only; whether the controls exist and take the values is
// found out when it is applied. Throws DriverError(source, why).
Preset ParsePreset(const std::string& text, const std::string& source);

// Files: written through a temporary file beside `path` and renamed when
// complete; read with a size limit. Throw DriverError naming `path`.
void SavePreset(const Preset& preset, const std::string& path);
Preset LoadPreset(const std::string& path);

// Applies the controls in order, each as a user change (the plug-in hears of
// it and the panel is updated before the next). Refuses a preset of another
// effect, an unknown disk ID, a control a preset does not hold, a value of
// the wrong type or outside the control's range, and a control hidden at
// that point; throws DriverError(source, why).
void ApplyPreset(EffectDriver& driver, const Preset& preset, const std::string& source);

// A change of the controls as the command line gives it: a --set assignment
// or a --preset file, applied in the order they were given.
struct ControlChange {
    enum Kind { kSet, kPreset } kind = kSet;
    std::string text;  // LABEL=VALUE, or the preset file's path
};

// --preset files are applied as looks: a View an older file holds is left
// alone and said in the warnings returned.
std::vector<std::string> ApplyControlChanges(EffectDriver& driver,
                                             const std::vector<ControlChange>& changes);

}  // namespace velmora_driver
