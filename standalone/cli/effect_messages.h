// What the command adds to the text the effect shows the user. The effect
// speaks of the host's panels ("collapse transforms", clicking "Silence
// Warnings"); the command keeps its words and adds a line saying what to do
// on this command line.
#pragma once

#include <string>

namespace velmora_cli {

// The line to print after `shown`, empty for text that needs none.
std::string AdviceAfter(const std::string& shown);

}  // namespace velmora_cli
