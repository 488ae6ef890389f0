// Changing how a control is shown: greyed out or hidden. The plug-in never
// remembers these states; every UI update re-applies them from the settings.
#pragma once

#include "host/suite_handler.h"

// The application preference that silences the rasterization warning for
// every instance once set (0 or absent: the warning is active).
#define VELMORA_PREF_SECTION "Velmora"
#define VELMORA_PREF_SILENCE_WARNINGS "Silence Warnings"

// Greys out (disable non-zero) or enables the control at `index`. `type` is
// the control's parameter type; sliders also get their twirly collapsed.
PF_Err DisableParam(PF_InData* in_data, AEGP_SuiteHandler& suites, PF_ParamDef* params[],
                    PF_ParamType type, PF_ParamIndex index, PF_Boolean disable);

// Hides (hide non-zero) or shows the stream of the control at `index`.
PF_Err HideStream(AEGP_SuiteHandler& suites, PF_ParamIndex index, AEGP_EffectRefH* effectPH,
                  PF_Boolean hide);

// Runs a release at scope exit, so that what a handler obtained from the host
// goes back also while an integer exception (a missing suite) unwinds. The
// release itself may need a suite the host cannot supply; that failure is
// swallowed here because the exception already on its way is the result.
template <typename Release>
class ReleaseAtExit {
public:
    explicit ReleaseAtExit(Release release) : release_(release) {}
    ~ReleaseAtExit() {
        try {
            release_();
        } catch (A_long) {
        }
    }
    ReleaseAtExit(const ReleaseAtExit&) = delete;
    ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

private:
    Release release_;
};
