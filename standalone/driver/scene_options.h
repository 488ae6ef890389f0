// What the commands that render a scene (render, serve) share of their
// options: the ranges of its numbers, the frames its inputs hold, the depth.
#pragma once

#include <string>
#include <vector>

#include "numeric_options.h"
#include "sequence.h"
#include "standin/iterate.h"

namespace velmora_cli {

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

// The frames the inputs give: `frames` (--frames "1-48", "1-8x2", "1,3,10-12") when set, else the
// frames of the first sequence among the inputs on disk (every number from
// the first to the last), else empty (stills only). Throws CliError.
std::vector<long> InputFrames(const std::string& frames, const FramePattern& fg,
                              const FramePattern& bg);

// Checks --depth: 8 or 32; 16 is refused with the reason. Usage error otherwise.
void CheckDepth(int depth);

// Throws CliError naming the pattern when a file of `frames` is missing.
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames);

}  // namespace velmora_cli
