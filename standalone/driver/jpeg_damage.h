// What libjpeg says of a JPEG whose data is missing or garbled. It fills in
// what it lacks (grey) and goes on, with a warning. Opening a file of
// several scans (a progressive JPEG) decodes every scan, so for such a file
// the warnings come while it opens, before any pixel is asked for.
#pragma once

#include <string>

namespace velmora_driver {

// The lines of `messages` (the image library's, while it read a JPEG) that
// say its data is missing or garbled: cut short, a marker where data should
// be, a code no table holds, restart markers lost; empty when none does.
std::string JpegDataDamage(const std::string& messages);

}  // namespace velmora_driver
