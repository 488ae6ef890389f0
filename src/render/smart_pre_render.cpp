// Placeholder until this handler lands; answers as an unhandled command does.
#include "shell/handlers.h"
PF_Err SmartPreRender(PF_InData*, PF_OutData*, PF_PreRenderExtra*) { return PF_Err_NONE; }
