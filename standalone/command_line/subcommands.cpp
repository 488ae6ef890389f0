#include "subcommands.h"

namespace velmora_command_line {

namespace {

// Made on first use: the front ends register from their own static
// initialisers, whose order against this file's is unspecified.
std::vector<SubcommandMaker>& Makers() {
    static std::vector<SubcommandMaker> makers;
    return makers;
}

}  // namespace

bool RegisterSubcommand(SubcommandMaker make) {
    Makers().push_back(make);
    return true;
}

const std::vector<SubcommandMaker>& RegisteredSubcommands() { return Makers(); }

}  // namespace velmora_command_line
