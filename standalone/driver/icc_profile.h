// Colour profiles (ICC) that image files carry, checked before the image
// library decodes them: its decoder trusts the sizes and offsets a profile
// declares, so a damaged profile has it read past the profile's end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora_driver {

// Empty when `profile` holds together as far as a decoder reads it: a
// header that declares at most the profile's size, a tag table within it, each
// tag within the profile and large enough for its type, and the text tags'
// records within their tags. Else what is wrong, in words.
std::string IccProfileFault(const unsigned char* profile, size_t size);

// The profiles a JPEG, PNG, TIFF, Photoshop or JPEG 2000 file carries, as
// the image library assembles them, read in a bounded way (each within the
// file, a JPEG's within its 255 segments). A file of another kind, or one
// whose header its library refuses (before any profile is decoded), gives
// none. A JPEG whose profile segments cannot be put together (too short to
// hold their numbering, numbered out of their count, duplicated, missing)
// gives `*fault`.
std::vector<std::vector<unsigned char>> EmbeddedIccProfiles(const std::string& path,
                                                            std::string* fault);

// Throws DriverError naming `path`, "damaged ICC profile (...)", when the file
// carries a profile that does not hold together.
void CheckEmbeddedIccProfiles(const std::string& path);

}  // namespace velmora_driver
