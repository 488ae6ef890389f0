// File name patterns for image sequences: each run of '#' stands for one
// digit per '#' ("####" -> 0001), and printf-style %d / %0Nd is accepted too.
#pragma once

#include <string>
#include <vector>

namespace velmora_cli {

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

// "1-3, 7, 9-10": frame numbers as a short list for messages.
std::string DescribeFrames(const std::vector<long>& frames);

}  // namespace velmora_cli
