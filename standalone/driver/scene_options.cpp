#include "scene_options.h"

#include <filesystem>

#include "cli_error.h"

namespace velmora_cli {

void CheckDepth(int depth) {
    if (depth == 8 || depth == 32) return;
    if (depth == 16)
        throw UsageError("--depth",
                         "16 is not supported: the effect renders 8-bit and float (use 8 or 32)");
    throw UsageError("--depth", "expected 8 or 32, got " + std::to_string(depth));
}

std::vector<long> InputFrames(const std::string& frames_option, const FramePattern& fg,
                              const FramePattern& bg) {
    std::vector<long> frames;
    if (!frames_option.empty()) {
        return ParseFrameList(frames_option);
    }
    const FramePattern* seq = fg.IsSequence() ? &fg : bg.IsSequence() ? &bg : nullptr;
    if (!seq) return frames;
    const std::vector<long> on_disk = seq->FramesOnDisk();
    if (on_disk.empty()) {
        const std::string near = seq->NearMatches();
        throw CliError(seq->Text(),
                       "no files match the pattern" + (near.empty() ? "" : "; " + near));
    }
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
    if (!pattern.IsSequence()) throw CliError(pattern.Text(), "no such file");
    // Not one frame there: the pattern itself may be wrong.
    const std::string near = missing.size() == frames.size() ? pattern.NearMatches() : "";
    if (!near.empty())
        throw CliError(pattern.Text(),
                       "no file of frames " + DescribeFrames(missing) + "; " + near);
    throw CliError(pattern.Text(), "missing " +
                                       std::string(missing.size() == 1 ? "frame " : "frames ") +
                                       DescribeFrames(missing));
}

}  // namespace velmora_cli
