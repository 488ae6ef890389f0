/*
 * Maps a control's index to the reason it is hidden and, where there is one, the option that
 * brings it back. Only the silence checkbox depends on the host's state; the other answers are
 * fixed text.
 */
#include "hidden_controls.h"

#include "effect_preferences.h"
#include "shell/effect_ids.h"
#include "standin/host.h"

namespace velmora_cli {

std::string WhyHidden(standin::Host& host, PF_ParamIndex index) {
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
    // Both ends of the range count as part of the group.
    if (index >= PARAM_DEBUG_START && index <= PARAM_DEBUG_END)
        return "the effect keeps its Debug group hidden; it holds nothing to set";
    if (index == PARAM_VERSION_START) return "the effect hides its version row";
    // The fallback for any other index; nothing here checks that the control is in fact hidden.
    return "the effect hides it";
}

}  // namespace velmora_cli
