// The words of a command line CLI11 would refuse without a suggestion: a
// misspelt command or option, answered with the nearest names.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace velmora_driver {
class DriverError;
}  // namespace velmora_driver

namespace velmora_command_line {

// The first word of the command line that names no command or option of
// `app` (a misspelt "--vew"), as a usage error with the nearest names and the
// help to read; false when every one is known.
bool FindMisspelt(const CLI::App& app, int argc, const char* const* argv,
                  velmora_driver::DriverError* error);

// The subcommand the command line names ("render"), or empty.
std::string SubcommandNamed(const CLI::App& app, int argc, const char* const* argv);

}  // namespace velmora_command_line
