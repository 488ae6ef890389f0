// Re-applies which controls are hidden or greyed out, from the current
// values, and gives the rasterization warning once per instance.
#pragma once

#include "host/host_api.h"

PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output);
