// The effect's names as GEGL takes them: property names and enum nicks are
// lower case words joined by '-' ("Tint / Saturation" is tint-saturation,
// "Wrap on Black" wrap-on-black), enum types are GLib type names.
#pragma once

#include <string>

namespace velmora_gegl {

std::string PropertyName(const std::string& label);
// "Blend Mode" is VelmoraLightWrapBlendMode.
std::string EnumTypeName(const std::string& label);

}  // namespace velmora_gegl
