// The smart pre-render: what it asks of the host for a frame, what it learns
// for the render of the same frame, and the rectangle and layer helpers it
// uses.
#pragma once

#include "host/host_api.h"

class AEGP_SuiteHandler;

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

// Handed to the host with the pre-render's answer; the host passes it back to
// the render and frees it with DisposePreRenderData.
struct PreRenderData {
    A_long bgParamIndex;   // 0: no background; else the background layer's parameter index,
                           // which is also the checkout ID of its pixels
    A_u_char bgCollapsed;  // 1: the background layer collapses transformations
};

// Frees a PreRenderData record; null is allowed.
void DisposePreRenderData(void* pre_render_data);

// The layer chosen in a layer parameter of this effect. `layerPH` is left as
// the caller set it when the parameter names no layer.
PF_Err GetLayerHandleFromLayerParamIndex(PF_InData* in_data, AEGP_LayerH* layerPH,
                                         PF_ParamIndex index);
// The same through a suite handler the caller already holds for its command.
PF_Err GetLayerHandleFromLayerParamIndex(PF_InData* in_data, AEGP_LayerH* layerPH,
                                         PF_ParamIndex index, AEGP_SuiteHandler& suites);

// Right and bottom are exclusive.
bool IsEmptyRect(const PF_LRect& rect);

// An empty destination becomes the source (even an empty one); otherwise a
// non-empty source grows the destination to hold both.
void UnionLRect(const PF_LRect* src, PF_LRect* dst);
