// The effect's own words for what the driver and the front ends speak of:
// the controls they name by index, what each control does, the views, a popup's separator, the
// preference the effect keeps in the host, and why the effect hides or greys
// out a control. Its source is the one place above the effect that reads the
// effect's identifiers; everything else names controls through it.
#pragma once

#include <string>
#include <vector>

#include "host/pf_types.h"
#include "standin/control_panel.h"

namespace standin {
class Host;
}

namespace velmora_driver {

// The controls named by index.
extern const PF_ParamIndex kBackgroundLayerControl;
extern const PF_ParamIndex kViewControl;
extern const PF_ParamIndex kSilenceWarningsControl;
extern const PF_ParamIndex kWebsiteControl;
extern const PF_ParamIndex kAutoDetectGammaControl;
extern const PF_ParamIndex kGammaInfoControl;

// The application preference the effect keeps in the host: its section and
// the key that silences the rasterization warning.
extern const char kPreferenceSection[];
extern const char kSilenceWarningsKey[];

// What a control of the effect does and the unit of its value, as the
// control's row in the effect's table says.
struct ControlExplanation {
    const char* what = nullptr;  // null: the row says nothing
    const char* unit = "";       // empty: the range speaks for itself
};
// The explanation of the effect's control `row`, found by its index and
// checked by its disk ID; nothing for a row that is not the effect's.
ControlExplanation ExplanationOf(const standin::ControlRow& row);

// A value of the View popup and its choice's name.
struct ViewChoice {
    const char* name;
    int value;
};
// The five views of the contact sheet in its order, the Final Composite last.
const std::vector<ViewChoice>& SheetViews();

// The View popup's value for a choice's name (any case) or number among
// `rows` (standin::ChoiceNumber); 0 for neither or for a separator.
int ViewValue(const std::vector<standin::ControlRow>& rows, const std::string& name);

// Why the effect hides a control `host` shows hidden, and what changes it:
// the driver adds it to the host's refusal of the control.
std::string WhyHidden(standin::Host& host, PF_ParamIndex index);
// Why the effect greys out a control, and what changes it: the command adds
// it to its warning that the control's setting has no effect.
std::string WhyGreyed(PF_ParamIndex index);

}  // namespace velmora_driver
