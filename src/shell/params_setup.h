// Registers the effect's controls with the host, in the order of the params
// array every later command receives.
#pragma once

#include "host/host_api.h"

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);
