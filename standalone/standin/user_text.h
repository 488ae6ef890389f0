// The text helpers every floor from the stand-in host up shares: names the
// user types (labels, choices, options) and the counts in them.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace standin {

inline std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Without the white space at either end.
inline std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// One to nine decimal digits and nothing else (no sign, no space): a
// popup's choice, a layer's id, a frame number.
inline bool ParseCount(const std::string& text, long* value) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

}  // namespace standin
