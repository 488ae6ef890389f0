// The scene the commands that render one (render, serve) are given: its
// settings, defined once, the driver's settings made of them, and the frames
// its inputs hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "effect_driver.h"
#include "image_file.h"
#include "number_ranges.h"
#include "preset.h"
#include "scene_colour.h"
#include "sequence.h"
#include "standin/iterate.h"

namespace velmora_driver {

// The ranges of the scene options the rendering commands share.
inline const WholeRange kDepths{8, 32, "8 or 32"};
// The host's own limit: past it oneTBB cannot make the arena.
inline const WholeRange kThreads{0, standin::IterateEngine::kMaxThreads};
// Working spaces lie around 1.0 (linear) to 2.6; a gamma is positive and
// finite, and this range keeps it a normal 32-bit float, as the host
// reports it, with room on both sides.
inline const RealRange kSceneGamma{0.01, 100.0};
// Whole pixels; a layer a million pixels off the frame is out of sight, and
// every rectangle the host and the effect derive from it stays far inside
// 32-bit arithmetic.
inline const WholeRange kOffset{-1000000, 1000000};
// A frame as large as the largest image the command reads.
inline const WholeRange kCompositionSide{1, int(kMaxImageSide)};

struct SceneSettings {
    std::string foreground;              // file or pattern
    std::string background;              // file or pattern; empty: no background layer
    std::string frames;                  // --frames: "1-48", "1-8x2", "1,3,10-12"; empty: the inputs'
    std::vector<ControlChange> changes;  // --set and --preset, in order
    int depth = 0;                       // 0: the front end's default
    std::optional<double> scene_gamma;   // none: the working space's
    ColourSettings colour;
    // The composition: its frame (0 x 0: the plate's), where the plate and
    // the layer lie in it (the layer centred unless its offset is given).
    int width = 0, height = 0;
    int background_x = 0, background_y = 0;
    bool background_offset_given = false;
    int foreground_x = 0, foreground_y = 0;
    bool foreground_offset_given = false;
    // A file has no transformations to rasterize: the command's layers are
    // collapsed unless the host's uncollapsed layers are asked for.
    bool background_collapse = true;
    bool foreground_collapse = true;
    int threads = 0;     // of the host's iterate suites; 0: all
    std::string plugin;  // empty: the module found beside the command
    bool quiet = false;  // nothing the effect shows is printed
};

// The driver's settings for the scene: the module, the layers and their
// transformations, the gamma (when not given, the working space's of
// `colour`, or with --raw the foreground's samples' read from `foreground`),
// at `depth`. The front end adds jobs, downsampling and where the effect's
// messages go. Throws DriverError when there is no module.
DriverSettings DriverSettingsFor(const SceneSettings& scene, const SceneColour& colour,
                                 const ImageInfo& foreground, int depth);

// Throws UsageError naming `option` when a frame of `width` x `height` is
// over the megapixels an image may have (kMaxImagePixels), as an input's is.
void CheckFrameSize(const std::string& option, long long width, long long height);

// The composition's layout of the scene.
CompositionLayout LayoutOf(const SceneSettings& scene);

// The frames the inputs give: `frames` (--frames "1-48", "1-8x2", "1,3,10-12") when set, else the
// frames of the first sequence among the inputs on disk (every number from
// the first to the last), else empty (stills only). Throws DriverError.
std::vector<long> InputFrames(const std::string& frames, const FramePattern& fg,
                              const FramePattern& bg);

// Checks --depth: 8 or 32; 16 is refused with the reason. Usage error otherwise.
void CheckDepth(int depth);

// Throws DriverError naming the pattern when a file of `frames` is missing.
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames);

}  // namespace velmora_driver
