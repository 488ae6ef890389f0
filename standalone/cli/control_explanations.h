// What each of the effect's controls does, in a line a compositor can act on:
// for `velmora params --explain` and the manual page.
#pragma once

#include <string>
#include <vector>

#include "standin/control_panel.h"

namespace velmora_cli {

// One line per control the panel shows (groups as headings): its name, what it
// does, its unit and the range it takes. Hidden controls are left out, as the
// panel leaves them out.
std::string ExplainControls(const std::vector<standin::ControlRow>& rows);

}  // namespace velmora_cli
