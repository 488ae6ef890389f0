// Numbers as the user would type them back: what a control is set to, in a
// message, a copied command or a preset.
#pragma once

#include <string>

namespace velmora_driver {

// The shortest text that reads back as exactly `v`, as --set would be given
// it: whole numbers without a fraction or exponent (a popup's choice; -0
// stays -0).
std::string NumberText(double v);

}  // namespace velmora_driver
