// Placeholder until the entry point lands.
#include "shell/handlers.h"
#include "shell/plugin_export.h"

extern "C" VELMORA_EXPORT PF_Err EntryPointFunc(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[],
                                                PF_LayerDef*, void*) {
    return PF_Err_NONE;
}
