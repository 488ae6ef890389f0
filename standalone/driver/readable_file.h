// The checks every file the command reads passes before it is opened, so
// that a refusal names the system's reason as the user would meet it.
#pragma once

#include <string>

namespace velmora_driver {

// Throws CliError naming `path` unless it is a regular file this process
// may open for reading: "no such file", "is a directory, not `noun`" (an
// image, a preset), "not a regular file" (a pipe or a device would be read
// until its writer stops, which may be never), or "cannot read: " and the
// system's reason ("Permission denied").
void CheckReadableFile(const std::string& path, const std::string& noun);

}  // namespace velmora_driver
