// "Did you mean ...": the names nearest a misspelt one, for option names,
// commands and control labels alike.
#pragma once

#include <string>
#include <vector>

namespace velmora_driver {

// The candidates nearest `word` (case-insensitively, a swap of two
// neighbouring letters counting as one edit), if any is near enough to be
// what was meant: at most one edit for words of 3 or 4 letters, two from 5,
// three from 9; none for shorter words. Several only when they are equally
// near, in the candidates' order. A word none is near still finds the
// candidates it is a whole word of ("width": "Wrap Width").
std::vector<std::string> Nearest(const std::string& word,
                                 const std::vector<std::string>& candidates);

// "did you mean --view?" or "did you mean 'Wrap Width'?" (`quote` around
// each); empty when nothing is near.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates,
                       const std::string& quote = "");

}  // namespace velmora_driver

namespace CLI {
class App;
}

namespace velmora_driver {

class CliError;

// The first word of the command line that names no command or option of
// `app` (a misspelt "--vew"), as a usage error with the nearest names and the
// help to read; false when every one is known.
bool FindMisspelt(const CLI::App& app, int argc, const char* const* argv, CliError* error);

// The subcommand the command line names ("render"), or empty.
std::string SubcommandNamed(const CLI::App& app, int argc, const char* const* argv);

}  // namespace velmora_driver
