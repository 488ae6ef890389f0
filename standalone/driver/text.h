// Small text helpers: names the user types (labels, choices, addresses),
// numbers and command lines as the user would type them back.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace velmora_cli {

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

// The shortest text that reads back as exactly `v`, as --set would be given
// it: whole numbers without a fraction or exponent (a popup's choice; -0
// stays -0).
std::string NumberText(double v);

// `text` as one argument of a POSIX shell: as it is when no shell would
// split or expand it, else single-quoted.
std::string ShellQuoted(const std::string& text);
// The arguments as one line a shell runs as given.
std::string CommandLineText(const std::vector<std::string>& args);

}  // namespace velmora_cli
