// The frames a scene's inputs hold, for the commands that render them
// (render, serve).
#pragma once

#include <string>
#include <vector>

#include "sequence.h"

namespace velmora_cli {

// The frames the inputs give: `frames` (--frames "1-48", "1-8x2", "1,3,10-12") when set, else the
// frames of the first sequence among the inputs on disk (every number from
// the first to the last), else empty (stills only). Throws CliError.
std::vector<long> InputFrames(const std::string& frames, const FramePattern& fg,
                              const FramePattern& bg);

// Throws CliError naming the pattern when a file of `frames` is missing.
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames);

}  // namespace velmora_cli
