/*
 * Turns a filled SceneSettings into what the driver takes, and holds the checks and the frame
 * search that go with it. It parses no options itself and expects the offset_given marks to be set
 * already. Failures leave as exceptions: UsageError for a bad option value, DriverError for files
 * that cannot be found. InputFrames yields the frame list, which CheckInputsPresent can then test
 * against each input's pattern.
 */
#include "scene_settings.h"

#include <filesystem>

#include "driver_error.h"
#include "module_location.h"
#include "readable_file.h"

namespace velmora_driver {

// Multiplies in 64 bits, as the sides arrive widened to long long. The limit itself is allowed,
// and 0 x 0, the unset frame, passes.
void CheckFrameSize(const std::string& option, long long width, long long height) {
    if (width * height > kMaxImagePixels)
        throw UsageError(option, "at most " + std::to_string(kMaxImagePixels >> 20) +
                                     " megapixels, got " + std::to_string(width) + "x" +
                                     std::to_string(height));
}

CompositionLayout LayoutOf(const SceneSettings& scene) {
    CompositionLayout layout;
    layout.width = scene.width;
    layout.height = scene.height;
    layout.plate_x = scene.background_x;
    layout.plate_y = scene.background_y;
    // Skipping the copy leaves the layer at the layout's defaults, so "not given" stays distinct
    // from a typed 0,0.
    if (scene.foreground_offset_given) {
        layout.layer_x = scene.foreground_x;
        layout.layer_y = scene.foreground_y;
    }
    return layout;
}

DriverSettings DriverSettingsFor(const SceneSettings& scene, const SceneColour& colour,
                                 const ImageInfo& foreground, int depth) {
    DriverSettings settings;
    settings.plugin_path = PluginPath(scene.plugin);
    settings.threads = scene.threads;
    settings.background = !scene.background.empty();
    // An explicit gamma beats raw colour, and raw colour beats the working space; SceneGammaFor is
    // called just in the raw case without an explicit gamma.
    settings.scene_gamma = scene.scene_gamma ? *scene.scene_gamma
                           : colour.raw      ? SceneGammaFor(foreground)
                                             : colour.Gamma();
    settings.foreground_collapse = scene.foreground_collapse;
    settings.background_collapse = scene.background_collapse;
    settings.layout = LayoutOf(scene);
    settings.depth = depth;
    return settings;
}

// Expects a resolved depth: 0, the "use the default" value of SceneSettings, is refused like any
// other number.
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
    // A given list is taken as it is, without looking at the disk, so its frames may have no
    // files.
    if (!frames_option.empty()) {
        return ParseFrameList(frames_option);
    }
    // Foreground first, then background; with two stills the pointer is null and the empty list is
    // returned.
    const FramePattern* seq = fg.IsSequence() ? &fg : bg.IsSequence() ? &bg : nullptr;
    if (!seq) return frames;
    const std::vector<long> on_disk = seq->FramesOnDisk();
    if (on_disk.empty()) {
        const std::string folder = std::filesystem::path(seq->Text()).parent_path().string();
        CheckListableFolder(folder.empty() ? "." : folder, seq->Text());
        const std::string near = seq->NearMatches();
        throw DriverError(seq->Text(),
                          "no files match the pattern" + (near.empty() ? "" : "; " + near));
    }
    // Counts through from the lowest to the highest number found, so a hole in the sequence stays
    // in the list: files 10 and 12 give 10, 11, 12.
    for (long f = on_disk.front(); f <= on_disk.back(); ++f) frames.push_back(f);
    return frames;
}

// Collects the missing frames before throwing, so one message names them together. If 3 and 4 of 1
// to 5 are absent it reads "missing frames 3-4".
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames) {
    if (pattern.Text().empty()) return;
    namespace fs = std::filesystem;
    std::vector<long> missing;
    std::error_code ec;
    // A file whose folder may not be searched is not known to be missing:
    // reading it names the reason.
    for (long f : frames)
        if (!fs::exists(pattern.Path(f), ec) && !ec) missing.push_back(f);
    if (missing.empty()) return;
    if (!pattern.IsSequence()) throw DriverError(pattern.Text(), "no such file");
    // Not one frame there: the pattern itself may be wrong.
    const std::string near = missing.size() == frames.size() ? pattern.NearMatches() : "";
    // Suggestions are sought just when not one frame was found; a sequence with some files present
    // falls through to the plain list.
    if (!near.empty())
        throw DriverError(pattern.Text(),
                          "no file of frames " + DescribeFrames(missing) + "; " + near);
    throw DriverError(pattern.Text(), "missing " +
                                          std::string(missing.size() == 1 ? "frame " : "frames ") +
                                          DescribeFrames(missing));
}

}  // namespace velmora_driver
