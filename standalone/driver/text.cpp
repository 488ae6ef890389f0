/*
 * Writes numbers and command-line arguments as text that reads back unchanged, through strtod and
 * through a POSIX shell.
 */
#include "text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora_cli {

namespace {

// Empty text needs quotes, because an empty bare word would vanish from the command line.
bool NeedsNoQuotes(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '=' ||
              c == ':' || c == ',' || c == '+' || c == '#' || c == '%'))
            return false;
    return text[0] != '#';  // a comment, at the start of a word
}

}  // namespace

std::string NumberText(double v) {
    char buffer[40];
    // Whole numbers as people write them, not 3e+03.
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v);  // -0 stays -0, as --set gives it
        return buffer;
    }
    // 17 significant digits tell all doubles apart, so a finite value is exact by the last round;
    // 0.1 stops at the first.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

std::string ShellQuoted(const std::string& text) {
    if (NeedsNoQuotes(text)) return text;
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string CommandLineText(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + ShellQuoted(a);
    return line;
}

}  // namespace velmora_cli
