// Small text helpers: names the user types (labels, choices, addresses),
// numbers and command lines as the user would type them back.
#pragma once

#include <string>
#include <vector>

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

// `text` as one argument of a POSIX shell: as it is when no shell would
// split or expand it, else single-quoted.
std::string ShellQuoted(const std::string& text);
// The arguments as one line a shell runs as given.
std::string CommandLineText(const std::vector<std::string>& args);

}  // namespace velmora_driver
