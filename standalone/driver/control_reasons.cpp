/*
 * Picks the sentence that explains a hidden or greyed-out control from its parameter index, with a
 * plain fallback for an index that has no reason of its own.
 */
#include "control_reasons.h"

#include "effect_preferences.h"
#include "shell/effect_ids.h"
#include "standin/host.h"

namespace velmora_cli {

std::string WhyHidden(standin::Host& host, PF_ParamIndex index) {
    // This control has two reasons, told apart by asking the host whether the warnings are
    // silenced; only the first names the preferences file and the way to reset it.
    if (index == PARAM_SILENCE_WARNINGS) {
        // The effect reveals the checkbox only beside its rasterization
        // warning, and hides it again once clicked.
        if (WarningsSilenced(host))
            return "the rasterization warning is silenced for good (Silence Warnings=1 in " +
                   PreferencesFileOf(host) + ") and the checkbox shows only with the warning; " +
                   kResetHint;
        return "the checkbox shows only with the rasterization warning, which a collapsed "
               "foreground layer (--foreground-collapse) does not get";
    }
    if (index == PARAM_GAMMA_INFO)
        return "the effect shows it only while Auto Detect Gamma is on "
               "(--set \"Auto Detect Gamma=on\" first)";
    if (index >= PARAM_DEBUG_START && index <= PARAM_DEBUG_END)
        return "the effect keeps its Debug group hidden; it holds nothing to set";
    if (index == PARAM_VERSION_START) return "the effect hides its version row";
    return "the effect hides it";
}

// Needs no host, as it goes by the index alone: the text gives the usual condition and does not
// check the controls' present values.
std::string WhyGreyed(PF_ParamIndex index) {
    if (index == PARAM_BLEND_MODE || index == PARAM_BLEND_WITH_ORIGINAL)
        return "the effect blends only in the Final Composite view";
    if (index == PARAM_GAMMA_CORRECTION)
        return "Auto Detect Gamma decides while it is on (--set \"Auto Detect Gamma=off\" "
               "first)";
    return "the effect greys it out";
}

}  // namespace velmora_cli
