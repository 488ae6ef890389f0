// The wrap pipeline and its stages, run once per frame by SmartRender.
#pragma once

#include "render/render_context.h"
#include "host/suite_handler.h"

// Fills the output world for the current View from the prepared buffers.
PF_Err RenderWrap(PF_InData* in_data, myParams* params, PF_OutData* out_data);

// Builds the wrap matte in matteWork from the foreground's alpha.
PF_Err invblur(PF_InData* in_data, myParams* params, PF_OutData* out_data);
// Blurs the background work buffer in place by bgRadius.
PF_Err bgblur(PF_InData* in_data, myParams* params);
