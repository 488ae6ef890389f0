// Command lines as a user would type them back into a POSIX shell: the
// command the viewer copies, the arguments a test reads.
#pragma once

#include <string>
#include <vector>

namespace velmora_command_line {

// `text` as one argument of a POSIX shell: as it is when no shell would
// split or expand it, else single-quoted.
std::string ShellQuoted(const std::string& text);
// The arguments as one line a shell runs as given.
std::string CommandLineText(const std::vector<std::string>& args);

}  // namespace velmora_command_line
