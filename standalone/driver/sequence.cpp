/*
 * Translates between frame numbers and file names, and between frame numbers and the text of
 * --frames. The FramePattern constructor splits a pattern into number fields once, and Path fills
 * them in; the disk search, the sorting warning and the presence checks elsewhere build on Path,
 * so they agree on what a name is. NearMatches goes the other way, deducing a pattern from the
 * files when none fits. The parsing functions report bad text as a UsageError, while the folder
 * searches treat an unreadable folder as having no files.
 */
#include "sequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "driver_error.h"
#include "suggestions.h"
#include "standin/user_text.h"

namespace velmora_driver {

using standin::ParseCount;

namespace {

// Nine digits: frame numbers stay far inside a 32-bit frame time.
constexpr long kMaxFrameNumber = 999999999;

}  // namespace

// Scans from left to right, so fields_ ends up in ascending, non-overlapping order, which Path and
// the searches rely on. The text itself is kept unchanged. "plate.####.exr" gives one field at
// position 6 with length 4 and width 4.
FramePattern::FramePattern(const std::string& text) : text_(text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '#' || text[i] == '@') {
            // '#' as Nuke writes it and '@' as oiiotool and Shake do: a digit each.
            const char mark = text[i];
            // The run ends where the mark changes, so "##@@" becomes two fields of width 2.
            size_t j = i;
            while (j < text.size() && text[j] == mark) ++j;
            fields_.push_back({i, j - i, int(j - i)});
            i = j;
        } else if (text[i] == '%') {
            // %d, %0Nd, %Nd; "%%" is a literal percent sign.
            size_t j = i + 1;
            if (j < text.size() && text[j] == '%') {
                i = j + 1;
                continue;
            }
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            // j - i counts the percent sign and the digits, so a width may have up to three
            // digits. For "%04d" it is 3, the width is 4 and the field is 4 characters long; "%d"
            // gets width 0. "%4d" is accepted as well and, like the others, is padded with zeros
            // by Path.
            if (j < text.size() && text[j] == 'd' && j - i <= 4) {
                const int width = j > i + 1 ? std::atoi(text.substr(i + 1, j - i - 1).c_str()) : 0;
                fields_.push_back({i, j + 1 - i, width});
                i = j + 1;
            } else {
                // Not a number field: just the percent sign is stepped over, so a '#' or '@'
                // further on is still found.
                ++i;
            }
        } else {
            ++i;
        }
    }
}

std::string FramePattern::Path(long frame) const {
    // A still's name is returned exactly as written, with any "%%" left doubled.
    if (fields_.empty()) return text_;
    std::string out;
    size_t at = 0;
    // Copies the text between fields and puts the same frame number in each field; `at` is the
    // first character not yet copied.
    for (const Field& f : fields_) {
        out.append(text_, at, f.pos - at);
        char digits[32];
        // The width is a minimum: in "####" frame 7 becomes 0007, while 12345 keeps its five
        // digits.
        std::snprintf(digits, sizeof digits, "%0*ld", f.width, frame);
        out += digits;
        at = f.pos + f.len;
    }
    out.append(text_, at, std::string::npos);
    // "%%" stands for '%' only in printf-style patterns.
    for (size_t p = 0; (p = out.find("%%", p)) != std::string::npos; ++p) out.erase(p, 1);
    return out;
}

std::string FramePattern::UnsortedNames(const std::vector<long>& frames) const {
    if (fields_.empty()) return "";
    // The first pair of frames whose names sort the other way round.
    size_t k = 1;
    while (k < frames.size() && Path(frames[k - 1]) < Path(frames[k])) ++k;
    // Lists of no frame or one frame end here too, because k starts at 1.
    if (k >= frames.size()) return "";
    // The frames are ascending, so the last one has the most digits. For "o.%d.exr" and frames 1
    // to 10 the pair found is 9 and 10, this is 2, and the suggestion is "o.%02d.exr".
    const int most = int(std::to_string(frames.back()).size());
    const Field& field = fields_.front();
    const int width = std::max(field.width, 1);
    // The same pattern, padded to the widest frame number.
    const char mark = text_[field.pos];
    std::string padded = text_;
    padded.replace(field.pos, field.len,
                   mark == '%' ? "%0" + std::to_string(most) + "d" : std::string(size_t(most), mark));
    return "the output's names will not sort in frame order (" + Path(frames[k]) + " comes before " +
           Path(frames[k - 1]) + "): " + text_ + " pads frame numbers to " + std::to_string(width) +
           (width == 1 ? " digit" : " digits") + " and frame " + std::to_string(frames.back()) +
           " has " + std::to_string(most) + "; " + padded + " pads them all to " +
           std::to_string(most);
}

// Reads the folder once and takes the frame number from each name that starts like the pattern,
// instead of trying numbers one by one. A folder that cannot be opened gives an empty list, as a
// still does.
std::vector<long> FramePattern::FramesOnDisk() const {
    namespace fs = std::filesystem;
    std::vector<long> frames;
    if (fields_.empty()) return frames;
    // Only the file name may vary; the directory is taken as written.
    const fs::path pattern_path(text_);
    const std::string dir_text = pattern_path.parent_path().string();
    // Index in text_ where the file name starts: for "seq/p.##.exr" it is 12 - 8 = 4.
    const size_t name_start =
        dir_text.empty() ? 0 : text_.size() - pattern_path.filename().string().size();
    // Fields are in ascending order, so testing the first is enough to find one in the folder
    // part.
    if (fields_.front().pos < name_start) return frames;
    const FramePattern name_pattern(text_.substr(name_start));
    std::error_code ec;
    fs::directory_iterator it(dir_text.empty() ? fs::path(".") : fs::path(dir_text), ec), end;
    const Field& first = name_pattern.fields_.front();
    // The literal text before the number, with "%%" reduced as Path does it, since it is compared
    // with real file names.
    std::string prefix = name_pattern.text_.substr(0, first.pos);
    for (size_t p = 0; (p = prefix.find("%%", p)) != std::string::npos; ++p) prefix.erase(p, 1);
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t d = prefix.size();
        while (d < name.size() && std::isdigit(static_cast<unsigned char>(name[d]))) ++d;
        long frame = 0;
        // Rebuilding the name checks every field, the padding and the rest.
        if (!ParseCount(name.substr(prefix.size(), d - prefix.size()), &frame)) continue;
        // With "plate.##.exr" the file plate.7.exr gives frame 7, which is rebuilt as plate.07.exr
        // and rejected; plate.123.exr is rebuilt unchanged and accepted.
        if (name_pattern.Path(frame) != name) continue;
        frames.push_back(frame);
    }
    // Directory order is unspecified, and InputFrames takes the first and last entries as the
    // lowest and highest frame.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::string FramePattern::NearMatches() const {
    namespace fs = std::filesystem;
    if (fields_.empty()) return "";
    const fs::path pattern_path(text_);
    const std::string dir_text = pattern_path.parent_path().string();
    const size_t name_start =
        dir_text.empty() ? 0 : text_.size() - pattern_path.filename().string().size();
    if (fields_.front().pos < name_start) return "";
    const FramePattern name_pattern(text_.substr(name_start));
    // The comparison below leaves one hole per name, so a name with two or more number fields gets
    // no suggestion.
    if (name_pattern.fields_.size() != 1) return "";
    // The name with its frame number taken out, as the files' are.
    const Field& field = name_pattern.fields_.front();
    const std::string& name = name_pattern.text_;
    const std::string before = name.substr(0, field.pos);
    const std::string after = name.substr(field.pos + field.len);
    // A control character marks where the number was, so that names with the same remaining
    // letters but the number in another place stay different.
    const char kHole = '\x01';
    const std::string wanted = before + kHole + after;

    // Each digit run of each file, taken out the same way, grouped by what
    // is left and the run's length.
    struct Group {
        std::string before, after;
        size_t digits;
        std::vector<std::string> files;
    };
    std::vector<Group> groups;
    std::error_code ec;
    fs::directory_iterator it(dir_text.empty() ? fs::path(".") : fs::path(dir_text), ec), end;
    // Stops after 100000 entries, which bounds the work in a very large folder; the suggestion
    // then rests on the entries seen so far.
    for (size_t seen = 0; !ec && it != end && seen < 100000; it.increment(ec), ++seen) {
        const std::string file = it->path().filename().string();
        for (size_t a = 0; a < file.size();) {
            if (!std::isdigit(static_cast<unsigned char>(file[a]))) {
                ++a;
                continue;
            }
            size_t b = a;
            while (b < file.size() && std::isdigit(static_cast<unsigned char>(file[b]))) ++b;
            // A file joins one group per digit run. sh010.0001.exr is filed under "sh" +
            // ".0001.exr" with 3 digits and under "sh010." + ".exr" with 4, since it is not known
            // yet which run counts frames.
            const std::string left = file.substr(0, a), right = file.substr(b);
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
                return x.before == left && x.after == right && x.digits == b - a;
            });
            if (g == groups.end()) {
                groups.push_back({left, right, b - a, {}});
                // The iterator is set anew because push_back may have moved the vector's storage.
                g = groups.end() - 1;
            }
            g->files.push_back(file);
            a = b;
        }
    }
    // The same name with other padding first, else the nearest names.
    std::vector<std::string> shapes;
    for (const Group& g : groups) shapes.push_back(g.before + kHole + g.after);
    std::vector<std::string> near;
    for (const std::string& s : shapes)
        if (s == wanted) near.push_back(s);
    // Used when no group has the wanted name: the closest shapes stand in, so a misspelt name can
    // still lead to a suggestion.
    if (near.empty()) near = Nearest(wanted, shapes);
    const Group* best = nullptr;
    for (const Group& g : groups) {
        if (std::find(near.begin(), near.end(), g.before + kHole + g.after) == near.end()) continue;
        if (g.files.size() < 2 && g.digits < 2) continue;  // a stray number, not a sequence
        // The largest group wins, and on a tie the one met first stays.
        if (!best || g.files.size() > best->files.size()) best = &g;
    }
    if (!best) return "";
    std::vector<std::string> files = best->files;
    std::sort(files.begin(), files.end());
    // The user's own way of writing the number.
    const char mark = name[field.pos];
    // Written with the mark the user chose: three digits become "###", "@@@" or "%03d".
    std::string number;
    if (mark == '%')
        number = "%0" + std::to_string(best->digits) + "d";
    else
        number = std::string(best->digits, mark);
    const std::string suggested = text_.substr(0, name_start) + best->before + number + best->after;
    std::string text = suggested + " would match " + files.front();
    if (files.size() > 1)
        text += " to " + files.back() + ", " + std::to_string(files.size()) + " files";
    return text;
}

namespace {

// "A" or "A-B", in either order.
bool ParseRange(const std::string& text, FrameRange* r) {
    // Splits at the first dash. The order of the two numbers is left to the callers, which can
    // then suggest the swapped range. On failure `r` may be half written, so it must not be used.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ParseCount(text, &r->first)) return false;
        r->last = r->first;
        return true;
    }
    return ParseCount(text.substr(0, dash), &r->first) && ParseCount(text.substr(dash + 1), &r->last);
}

// Offers the ends swapped: for "9-3" it asks "did you mean 3-9?".
std::string Backwards(const std::string& text, const FrameRange& r) {
    return "the first frame comes first: '" + text + "' ends before it starts (did you mean " +
           std::to_string(r.last) + "-" + std::to_string(r.first) + "?)";
}

}  // namespace

FrameRange ParseFrameRange(const std::string& text) {
    FrameRange r;
    if (!ParseRange(text, &r))
        throw UsageError("--frames", "expected A or A-B, each a whole number from 0 to " +
                                         std::to_string(kMaxFrameNumber) + ", got '" + text + "'");
    if (r.last < r.first) throw UsageError("--frames", Backwards(text, r));
    return r;
}

// Handles one item per turn, from `start` to the next comma or the end of the text. Errors quote
// the whole text, except for a backwards range, which quotes just that range.
std::vector<long> ParseFrameList(const std::string& text) {
    std::vector<long> frames;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // "A-BxS": every S-th frame from A up to B.
        const size_t x = item.find('x');
        long step = 1;
        if (x != std::string::npos && (!ParseCount(item.substr(x + 1), &step) || step < 1))
            throw UsageError("--frames",
                             "expected a step of 1 or more after 'x', got '" + text + "'");
        const std::string range_text = item.substr(0, x);
        // "5x2" is refused: a single frame has nothing to step through.
        if (x != std::string::npos && range_text.find('-') == std::string::npos)
            throw UsageError("--frames", "a step needs a range (A-BxS), got '" + text + "'");
        FrameRange range;
        if (!ParseRange(range_text, &range))
            throw UsageError("--frames",
                             "expected A, A-B or A-BxS, separated by commas, each "
                             "frame a whole number from 0 to " +
                                 std::to_string(kMaxFrameNumber) + ", got '" + text + "'");
        if (range.last < range.first) throw UsageError("--frames", Backwards(range_text, range));
        // The last frame is included just when the step lands on it: "1-8x2" gives 1, 3, 5, 7.
        for (long f = range.first; f <= range.last; f += step) {
            // Tested before each push, so a huge range stops at the limit instead of filling
            // memory. Repeats count too, as they are removed later: "1-600000,1-600000" is
            // refused.
            if (frames.size() >= kMaxFrames)
                throw UsageError("--frames", "more than a million frames");
            frames.push_back(f);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Items may overlap or come in any order: "5,1-3,2" ends as 1, 2, 3, 5.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// Joins consecutive numbers into runs, which needs ascending input without repeats to give the
// shortest list. No frames give an empty string.
std::string DescribeFrames(const std::vector<long>& frames) {
    std::string out;
    size_t shown = 0;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        // Eight runs are written out; a ninth is replaced by "..." and ends the list, which keeps
        // messages short when many scattered frames are missing.
        if (++shown > 8) {
            out += "...";
            break;
        }
        out += std::to_string(frames[i]);
        if (j > i) out += "-" + std::to_string(frames[j]);
        i = j + 1;
    }
    return out;
}

}  // namespace velmora_driver
