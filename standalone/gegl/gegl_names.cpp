/*
 * Builds GEGL identifiers from control labels, treating each run of characters that are not
 * letters or digits as one word break.
 */
#include "gegl_names.h"

#include <cctype>

namespace velmora_gegl {

std::string PropertyName(const std::string& label) {
    std::string name;
    bool gap = false;
    for (unsigned char c : label) {
        if (!std::isalnum(c)) {
            // A break is only remembered here and written before the next letter or digit, so no
            // name starts or ends with a hyphen.
            gap = !name.empty();
            continue;
        }
        if (gap) name += '-';
        gap = false;
        name += char(std::tolower(c));
    }
    return name;
}

std::string EnumTypeName(const std::string& label) {
    std::string name = "VelmoraLightWrap";
    bool word_start = true;
    for (unsigned char c : label) {
        if (!std::isalnum(c)) {
            word_start = true;
            continue;
        }
        name += char(word_start ? std::toupper(c) : c);
        word_start = false;
    }
    return name;
}

}  // namespace velmora_gegl
