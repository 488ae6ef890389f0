// The plug-in's front door: every host command arrives here. The about box and
// global set-up are answered in place; every other known command goes to its
// handler. Nothing is kept between calls, so concurrent calls need no locks.
#include "host/caught_error.h"
#include "host/suite_handler.h"
#include "ids/effect_ids.h"
#include "render/smart_pre_render.h"
#include "render/smart_render.h"
#include "shell/params_setup.h"
#include "shell/plugin_export.h"
#include "shell/update_params_ui.h"
#include "shell/user_changed_param.h"

namespace {

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    // Acquire before touching out_data: a host without the suite gets its
    // return_msg back exactly as it gave it.
    const PF_ANSICallbacksSuite1* ansi = suites.ANSICallbacksSuite1();
    ansi->sprintf(out_data->return_msg, "%s v%d.%d\r%s", VELMORA_NAME, MAJOR_VERSION, MINOR_VERSION,
                  VELMORA_DESCRIPTION);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out_data) {
    out_data->my_version = velmora::kPackedVersion;
    out_data->out_flags = velmora::kGlobalOutFlags;
    out_data->out_flags2 = velmora::kGlobalOutFlags2;
    return PF_Err_NONE;
}

bool Handled(PF_Cmd cmd) {
    switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_GLOBAL_SETUP:
    case PF_Cmd_PARAMS_SETUP:
    case PF_Cmd_USER_CHANGED_PARAM:
    case PF_Cmd_UPDATE_PARAMS_UI:
    case PF_Cmd_SMART_PRE_RENDER:
    case PF_Cmd_SMART_RENDER: return true;
    default: return false;
    }
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
    // Set-down, sequence data, the non-smart render path and the rest are
    // not used by this effect; answering them is not an error.
    if (!Handled(cmd)) return PF_Err_NONE;
    // Every command the effect handles is given both records by a working
    // host; without either, it is refused alike, before anything is read,
    // written or asked of the host. The records a single command needs
    // beyond these (params, extra) its handler checks, and refuses a null
    // one with 516. Each handler returns its command's result; integer
    // exceptions raised inside it reach EntryPointFunc.
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    switch (cmd) {
    case PF_Cmd_ABOUT: return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out_data);
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, params, output,
                                static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdateParamsUI(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER:
        return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
        return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    default: return PF_Err_NONE;
    }
}

}  // namespace

extern "C" VELMORA_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                                PF_ParamDef* params[], PF_LayerDef* output,
                                                void* extra) {
    // Unwinding releases every suite and buffer a handler holds; no C++
    // exception may cross into the host.
    try {
        return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (...) {
        return CaughtErrorCode();
    }
}
