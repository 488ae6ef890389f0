// Options and settings that change nothing in the request they are part of
// (--background-offset without --background-collapse, a greyed-out control
// set): each gets one warning line, so that nobody waits for a change that
// cannot come.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "host/pf_types.h"

namespace velmora_driver {
class EffectDriver;
}  // namespace velmora_driver

namespace velmora_cli {

// What a render's own options leave without effect. `offset_given`: the
// command line named --background-offset.
std::vector<std::string> IneffectiveRenderOptions(const RenderOptions& o, bool offset_given);
std::vector<std::string> IneffectiveParamsOptions(const ParamsOptions& o);
// --set assignments of `changes` whose control ends greyed out (the effect
// ignores it in this state), and with `contact_sheet` a View set (every view
// is rendered); and a --set of Silence Warnings, which outlasts the request
// as the application's preference. Call once the changes are applied.
std::vector<std::string> IneffectiveSettings(EffectDriver& driver,
                                             const std::vector<ControlChange>& changes,
                                             bool contact_sheet);
// --scene-gamma given to a render (`clicked` 0) or a click that never reads
// it: only Auto Detect Gamma (while on) and the Gamma Info button do.
std::vector<std::string> IneffectiveSceneGamma(const EffectDriver& driver, bool given,
                                               PF_ParamIndex clicked);

}  // namespace velmora_cli
