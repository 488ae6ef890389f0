/*
 * Reads the raw words of argv against the commands and options defined on the app, without parsing
 * them or changing the app. FindMisspelt first settles which subcommand is named, then checks the
 * option-like words after it against that subcommand's names, and stops at the first unknown one.
 * Words that do not look like options pass unjudged.
 */
#include "misspelt_arguments.h"

#include <algorithm>
#include <cctype>

#include <CLI/CLI.hpp>

#include "driver/driver_error.h"
#include "driver/suggestions.h"

namespace velmora_command_line {

using namespace velmora_driver;

// The first word that is neither empty nor an option decides: when it names no subcommand the
// result is empty, and later words are not tried.
std::string SubcommandNamed(const CLI::App& app, int argc, const char* const* argv) {
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (word.empty() || word[0] == '-') continue;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            if (sub->get_name() == word) return word;
        return "";
    }
    return "";
}

bool FindMisspelt(const CLI::App& app, int argc, const char* const* argv, DriverError* error) {
    // The filter accepts every subcommand; without one CLI11 returns just those already parsed.
    const std::vector<const CLI::App*> subs =
        app.get_subcommands([](const CLI::App*) { return true; });
    const CLI::App* sub = nullptr;
    int k = 1;
    // The command's own options (--version, --help) may come first.
    for (; k < argc && argv[k][0] == '-'; ++k) {
    }
    // Options alone, or no words, leave nothing to judge.
    if (k >= argc) return false;
    std::vector<std::string> names;
    for (const CLI::App* s : subs) {
        names.push_back(s->get_name());
        if (s->get_name() == argv[k]) sub = s;
    }
    if (!sub) {
        const std::string suggestion = DidYouMean(argv[k], names);
        *error = UsageError(argv[k], "not a command of velmora" +
                                         (suggestion.empty() ? "" : "; " + suggestion) +
                                         " (see velmora --help)");
        return true;
    }
    std::vector<std::string> longs, shorts;
    // CLI11 stores names without dashes, so they are put back to compare with the words typed.
    for (const CLI::Option* o : sub->get_options()) {
        for (const std::string& n : o->get_lnames()) longs.push_back("--" + n);
        for (const std::string& n : o->get_snames()) shorts.push_back("-" + n);
    }
    const std::string help = "see velmora " + sub->get_name() + " --help";
    for (++k; k < argc; ++k) {
        const std::string word = argv[k];
        if (word == "--") break;  // what follows is not an option
        std::string name;
        // "--vew=3" is judged as "--vew"; without '=' find gives npos and substr keeps the whole
        // word. "-5" and "-t4" fall through to continue.
        if (word.rfind("--", 0) == 0)
            name = word.substr(0, word.find('='));
        else if (word.size() == 2 && word[0] == '-' &&
                 std::isalpha(static_cast<unsigned char>(word[1])))
            name = word;
        else
            continue;  // a value, a negative number
        const std::vector<std::string>& known = name.size() == 2 ? shorts : longs;
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        std::vector<std::string> all(longs);
        all.insert(all.end(), shorts.begin(), shorts.end());
        const std::string suggestion = DidYouMean(name, all);
        *error =
            UsageError(name, "not an option of velmora " + sub->get_name() +
                                 (suggestion.empty() ? "" : "; " + suggestion) + " (" + help + ")");
        return true;
    }
    return false;
}

}  // namespace velmora_command_line
