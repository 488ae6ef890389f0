#include "suggestions.h"

#include <algorithm>
#include <cctype>

#include "standin/user_text.h"

namespace velmora_driver {

using standin::Lower;

namespace {

// Edits (insert, delete, replace, swap of neighbours) turning a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. The whole
    // table is kept because a swap reads two rows back.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit instead of two replacements: for "dpeth" and
            // "depth", d[3][3] becomes d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// Whether `lower_word` is one of the words of `candidate` ("width" of "Wrap
// Width"), as a user names a control or a choice by its last word.
bool HasWord(const std::string& candidate, const std::string& lower_word) {
    const std::string c = Lower(candidate);
    for (size_t start = 0; start < c.size();) {
        while (start < c.size() && !std::isalnum(static_cast<unsigned char>(c[start]))) ++start;
        size_t end = start;
        while (end < c.size() && std::isalnum(static_cast<unsigned char>(c[end]))) ++end;
        if (end > start && c.compare(start, end - start, lower_word) == 0 &&
            end - start == lower_word.size())
            return true;
        start = end;
    }
    return false;
}

}  // namespace

std::vector<std::string> Nearest(const std::string& word,
                                 const std::vector<std::string>& candidates) {
    // Long words are compared only with candidates of about their length:
    // the table is the product of the two.
    if (word.empty() || word.size() > 64) return {};
    const std::string w = Lower(word);
    const size_t letters =
        std::count_if(w.begin(), w.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    // One or two letters are near everything of their length.
    if (letters < 3) return {};
    const size_t allowed = letters >= 9 ? 3 : letters >= 5 ? 2 : 1;
    size_t best = allowed + 1;
    std::vector<std::string> nearest;
    for (const std::string& candidate : candidates) {
        if (candidate.size() > w.size() + allowed || candidate.size() + allowed < w.size()) continue;
        const size_t distance = EditDistance(w, Lower(candidate));
        if (distance == 0 || distance > best) continue;
        if (distance < best) nearest.clear();
        best = distance;
        if (std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
            nearest.push_back(candidate);
    }
    if (nearest.empty() && letters == w.size())
        for (const std::string& candidate : candidates)
            if (HasWord(candidate, w) && Lower(candidate) != w &&
                std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
                nearest.push_back(candidate);
    return nearest;
}

// Three names read "did you mean a, b or c?", each wrapped in `quote`.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates,
                       const std::string& quote) {
    const std::vector<std::string> nearest = Nearest(word, candidates);
    if (nearest.empty()) return "";
    std::string text = "did you mean ";
    for (size_t k = 0; k < nearest.size(); ++k) {
        if (k) text += k + 1 == nearest.size() ? " or " : ", ";
        text += quote + nearest[k] + quote;
    }
    return text + "?";
}

}  // namespace velmora_driver
