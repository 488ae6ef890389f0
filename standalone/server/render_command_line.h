// The velmora render command line that renders what the page shows: the
// scene options serve was started with, and the effect's settings as --set
// flags, so that a look tuned by eye renders unattended.
#pragma once

#include <string>
#include <vector>

#include "look_session.h"
#include "driver/preset.h"
#include "standin/control_panel.h"

namespace velmora_serve {

// `preset` as --set flags, each setting that differs from its default in
// `rows` (the settings left at their defaults need none), in the preset's
// order, and the Background Layer when it is not the layer -b picks; at full
// resolution, which the look does not depend on, into `output` (whose format
// sets the render's depth), the composition with `composite`. Arguments a
// shell would split or expand are single-quoted.
std::string RenderCommandLine(const SceneSettings& scene, const velmora_driver::Preset& preset,
                              const std::vector<standin::ControlRow>& rows, const std::string& output,
                              bool composite);

}  // namespace velmora_serve
