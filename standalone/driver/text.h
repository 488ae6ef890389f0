// Small text helpers: names the user types (labels, choices, addresses) and
// numbers as the user would type them back.
#pragma once

#include <string>

#include "standin/user_text.h"

namespace velmora_driver {

// The stand-in host's, shared by every floor above it.
using standin::Lower;
using standin::ParseCount;
using standin::Trim;

// The shortest text that reads back as exactly `v`, as --set would be given
// it: whole numbers without a fraction or exponent (a popup's choice; -0
// stays -0).
std::string NumberText(double v);

}  // namespace velmora_driver
