// File name patterns for image sequences: each run of '#' (or '@') stands for
// one digit per character ("####" -> 0001), and printf-style %d / %0Nd is
// accepted too.
#pragma once

#include <string>
#include <vector>

namespace velmora_driver {

class FramePattern {
public:
    FramePattern() = default;
    explicit FramePattern(const std::string& text);

    bool IsSequence() const { return !fields_.empty(); }
    const std::string& Text() const { return text_; }
    // The file name of `frame`; the text itself when it is not a sequence.
    std::string Path(long frame) const;
    // Frame numbers of the files on disk that match, ascending.
    std::vector<long> FramesOnDisk() const;
    // For a pattern no file matches: the files beside it that look like a
    // sequence of the same name, and the pattern that would match them
    // ("plate.###.exr would match plate.001.exr to plate.048.exr, 48
    // files"); empty when none does.
    std::string NearMatches() const;
    // For an output: a warning when `frames` (ascending) have more digits
    // than the pattern pads to and not all the same number of them, so that
    // the names would not sort in frame order (o.10.exr before o.2.exr);
    // empty when they sort.
    std::string UnsortedNames(const std::vector<long>& frames) const;

private:
    struct Field {
        size_t pos;  // in the text
        size_t len;  // characters replaced
        int width;   // zero padding
    };
    std::string text_;
    std::vector<Field> fields_;
};

struct FrameRange {
    long first = 0;
    long last = 0;
    long Count() const { return last - first + 1; }
};

// "A-B" or "A" (non-negative, A <= B). Throws a usage error naming --frames.
FrameRange ParseFrameRange(const std::string& text);

// --frames: items separated by commas, each "A", "A-B" or "A-BxS" (every
// S-th frame from A to B): "1-8x2", "1,3,5,10-12". Ascending, each frame
// once, at most kMaxFrames. Throws a usage error naming --frames.
constexpr size_t kMaxFrames = 1000000;
std::vector<long> ParseFrameList(const std::string& text);

// "1-3, 7, 9-10": frame numbers as a short list for messages.
std::string DescribeFrames(const std::vector<long>& frames);

}  // namespace velmora_driver
