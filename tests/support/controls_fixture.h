// The effect applied to a layer of a composition, its controls registered,
// for tests of what the effect controls show and what the user triggers.
#pragma once

#include <string>
#include <vector>

#include "standin/composition.h"
#include "standin/instance.h"
#include "standin/session.h"
#include "ids/effect_ids.h"
#include "support/host_fixture.h"

namespace velmora_test {

class ControlsTest : public HostTest {
protected:
    static constexpr A_long kEffectLayer = 1;

    ControlsTest() : session(host) {
        host.Comp().AddLayer(kEffectLayer, "Foreground", standin::Image(8, 8));
        host.Comp().SetEffectLayer(kEffectLayer);
    }

    // Registers the controls without the UI update a host sends after it.
    void Register() {
        ASSERT_EQ(session.GlobalSetup(), PF_Err_NONE);
        host.Effect().Reset();
        ASSERT_EQ(Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
        ASSERT_EQ(host.Effect().Count(), static_cast<size_t>(PARAM_COUNT));
    }

    // One command as the host sends it, with the current values; what the
    // plug-in returns in return_msg stays in `out`.
    PF_Err Send(PF_Cmd cmd, void* extra = nullptr) { return session.Send(cmd, extra, &out); }
    PF_Err Changed(PF_ParamIndex index) {
        PF_UserChangedParamExtra extra{index};
        return Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
    }
    std::string Message() const { return out.return_msg; }

    bool Hidden(PF_ParamIndex i) { return host.Effect().Hidden(i); }
    bool Greyed(PF_ParamIndex i) {
        return (host.Effect().Definition(i).ui_flags & PF_PUI_DISABLED) != 0;
    }
    bool Twirled(PF_ParamIndex i) {
        return (host.Effect().Definition(i).flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0;
    }
    bool Logged(const std::string& prefix) const {
        for (const std::string& line : host.LogLines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    }

    standin::EffectSession session;
    PF_OutData out{};
};

// The rasterization warning, as the user reads it.
inline const char* RasterizationWarning() {
    return "Warning: continuous rasterization is not set on the current layer. To unify transforms "
           "between the current layer and the background layer, ensure collapse transforms is "
           "checked on each.\n\nThis warning can be disabled by clicking 'Silence Warnings'.";
}

}  // namespace velmora_test
