// The lengths a Photoshop file declares for its first sections, checked
// before the image library reads it: its reader sets aside as much memory as
// the colour mode data declares before reading any of it, so a file of a few
// hundred bytes could ask for gigabytes.
#pragma once

#include <string>

namespace velmora_driver {

// Throws DriverError naming `path`, "damaged Photoshop file (...)", when a
// Photoshop file's colour mode data or image resources declare more bytes
// than the file holds after them. Other files pass.
void CheckPhotoshopSections(const std::string& path);

}  // namespace velmora_driver
