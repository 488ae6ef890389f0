// What a user's click on a button or a supervised control does.
#pragma once

#include "host/host_api.h"

PF_Err UserChangedParam(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                        PF_LayerDef* output, const PF_UserChangedParamExtra* extra);
