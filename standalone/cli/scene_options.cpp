/*
 * Works out which frame numbers the inputs call for, and separately checks that their files exist,
 * so a gap in a sequence is found by the second step, not the first.
 */
#include "scene_options.h"

#include <filesystem>

#include "cli_error.h"

namespace velmora_cli {

std::vector<long> InputFrames(const std::string& frames_option, const FramePattern& fg,
                              const FramePattern& bg) {
    std::vector<long> frames;
    if (!frames_option.empty()) {
        const FrameRange range = ParseFrameRange(frames_option);
        // Checked before the list is filled: 0-1000000 counts 1000001 and is refused.
        if (range.Count() > 1000000) throw UsageError("--frames", "more than a million frames");
        for (long f = range.first; f <= range.last; ++f) frames.push_back(f);
        return frames;
    }
    // The foreground decides when both are sequences.
    const FramePattern* seq = fg.IsSequence() ? &fg : bg.IsSequence() ? &bg : nullptr;
    if (!seq) return frames;
    const std::vector<long> on_disk = seq->FramesOnDisk();
    if (on_disk.empty()) throw CliError(seq->Text(), "no files match the pattern");
    // Files 1, 2 and 5 give 1 to 5, leaving 3 and 4 for CheckInputsPresent to report.
    for (long f = on_disk.front(); f <= on_disk.back(); ++f) frames.push_back(f);
    return frames;
}

void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames) {
    if (pattern.Text().empty()) return;
    namespace fs = std::filesystem;
    std::vector<long> missing;
    std::error_code ec;
    for (long f : frames)
        if (!fs::exists(pattern.Path(f), ec)) missing.push_back(f);
    if (missing.empty()) return;
    // A still has the same path for every frame, so frame numbers would say nothing.
    if (!pattern.IsSequence()) throw CliError(pattern.Text(), "no such file");
    throw CliError(pattern.Text(), "missing " +
                                       std::string(missing.size() == 1 ? "frame " : "frames ") +
                                       DescribeFrames(missing));
}

}  // namespace velmora_cli
