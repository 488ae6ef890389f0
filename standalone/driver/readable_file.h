// The checks every file the command reads passes before it is opened, so
// that a refusal names the system's reason as the user would meet it.
#pragma once

#include <string>

namespace velmora_driver {

// Throws DriverError naming `path` unless it is a regular file this process
// may open for reading: "no such file", "is a directory, not `noun`" (an
// image, a preset), "not a regular file" (a pipe or a device would be read
// until its writer stops, which may be never), or "cannot read: " and the
// system's reason ("Permission denied"). Returns the file's size in bytes,
// for the bounds a reader sets on it.
unsigned long long CheckReadableFile(const std::string& path, const std::string& noun);

// Throws DriverError naming `what`, "cannot list the folder `folder`: " and the
// system's reason, when the folder is there but this process may not list
// it: the files a pattern names there cannot be found.
void CheckListableFolder(const std::string& folder, const std::string& what);

}  // namespace velmora_driver
