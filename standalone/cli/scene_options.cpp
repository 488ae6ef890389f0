#include "scene_options.h"

#include <filesystem>
#include <stdexcept>

#include "cli_error.h"

namespace velmora_cli {

void ParseOffset(const std::string& text, int* x, int* y) {
    const size_t comma = text.find(',');
    try {
        if (comma == std::string::npos) throw std::invalid_argument(text);
        size_t used = 0;
        const std::string xs = text.substr(0, comma), ys = text.substr(comma + 1);
        *x = std::stoi(xs, &used);
        if (used != xs.size()) throw std::invalid_argument(text);
        *y = std::stoi(ys, &used);
        if (used != ys.size()) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        throw UsageError("--background-offset", "expected X,Y in whole pixels, got '" + text + "'");
    }
}

std::vector<long> InputFrames(const std::string& frames_option, const FramePattern& fg,
                              const FramePattern& bg) {
    std::vector<long> frames;
    if (!frames_option.empty()) {
        const FrameRange range = ParseFrameRange(frames_option);
        if (range.Count() > 1000000) throw UsageError("--frames", "more than a million frames");
        for (long f = range.first; f <= range.last; ++f) frames.push_back(f);
        return frames;
    }
    const FramePattern* seq = fg.IsSequence() ? &fg : bg.IsSequence() ? &bg : nullptr;
    if (!seq) return frames;
    const std::vector<long> on_disk = seq->FramesOnDisk();
    if (on_disk.empty()) throw CliError(seq->Text(), "no files match the pattern");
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
    throw CliError(pattern.Text(), "missing " +
                                       std::string(missing.size() == 1 ? "frame " : "frames ") +
                                       DescribeFrames(missing));
}

}  // namespace velmora_cli
