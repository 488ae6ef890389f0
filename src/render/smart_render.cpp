// Placeholder until this handler lands; answers as an unhandled command does.
#include "shell/handlers.h"
PF_Err SmartRender(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_NONE; }
