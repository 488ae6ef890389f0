// The effect's own words for what the driver and the front ends speak of:
// the controls they name by index, the views, a popup's separator. Its
// source is where the effect's identifiers are read above the effect.
#pragma once

#include <string>
#include <vector>

#include "host/pf_types.h"
#include "standin/control_panel.h"

namespace velmora_cli {

// The controls named by index.
extern const PF_ParamIndex kBackgroundLayerControl;
extern const PF_ParamIndex kViewControl;

// The separator a popup lists among its choices: saved projects count it,
// no user picks it ("Blend Mode 4 is Screen").
bool IsSeparator(const std::string& choice);

// A value of the View popup and its choice's name.
struct ViewChoice {
    const char* name;
    int value;
};
// The five views of the contact sheet in its order, the Final Composite last.
const std::vector<ViewChoice>& SheetViews();

// The View popup's value for a choice's name (any case) or number among
// `rows`; 0 for neither or for a separator.
int ViewValue(const std::vector<standin::ControlRow>& rows, const std::string& name);

}  // namespace velmora_cli
