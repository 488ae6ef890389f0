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
std::vector<std::string> Nearest(const std::string& word, const std::vector<std::string>& candidates);

// "did you mean --view?" or "did you mean 'Wrap Width'?" (`quote` around
// each); empty when nothing is near.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates,
                       const std::string& quote = "");

}  // namespace velmora_driver
