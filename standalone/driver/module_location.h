// Where the command finds the plug-in module and its resource description:
// beside the executable in the build tree, or in the installed module folder.
#pragma once

#include <string>

namespace velmora_driver {

// The directory the running executable lives in (the plug-in and its
// resource description are built beside it).
std::string ExecutableDirectory();
// --plugin, or the module beside the executable (the build tree), or the one
// in the installed module folder. Throws DriverError when there is neither.
std::string PluginPath(const std::string& option);
// The resource description found the same way as the module.
std::string PiplPath();

}  // namespace velmora_driver
