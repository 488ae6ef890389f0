/*
 * Builds text that a POSIX shell splits back into the same arguments, quoting a word unless all
 * its characters are on a short plain list.
 */
#include "shell_text.h"

#include <cctype>

namespace velmora_command_line {

namespace {

bool NeedsNoQuotes(const std::string& text) {
    // Unquoted, an empty argument would vanish from the line.
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '=' ||
              c == ':' || c == ',' || c == '+' || c == '#' || c == '%'))
            return false;
    return text[0] != '#';  // a comment, at the start of a word
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
    if (NeedsNoQuotes(text)) return text;
    std::string quoted = "'";
    for (char c : text) {
        // "it's" becomes 'it'\''s': the quote is closed, an escaped one added and the quoting
        // reopened.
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

}  // namespace velmora_command_line
