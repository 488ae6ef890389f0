// Options that describe the scene rather than one command's output: where
// the background sits and which frames the inputs hold. Shared by the
// commands that render (render, serve).
#pragma once

#include <string>
#include <vector>

#include "sequence.h"

namespace velmora_cli {

// --background-offset "X,Y" in whole pixels. Throws a usage error.
void ParseOffset(const std::string& text, int* x, int* y);

// The frames the inputs give: `frames` (--frames "A-B") when set, else the
// frames of the first sequence among the inputs on disk (every number from
// the first to the last), else empty (stills only). Throws CliError.
std::vector<long> InputFrames(const std::string& frames, const FramePattern& fg,
                              const FramePattern& bg);

// Throws CliError naming the pattern when a file of `frames` is missing.
void CheckInputsPresent(const FramePattern& pattern, const std::vector<long>& frames);

}  // namespace velmora_cli
