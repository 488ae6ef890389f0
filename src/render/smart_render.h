// The smart render: one frame, from the pixels the pre-render asked for to
// the output in the project's depth.
#pragma once

#include "host/host_api.h"

// Where a background world of another size than the input goes: the source
// rectangle in the background world and the destination rectangle in the
// input-sized background buffer.
struct BackgroundPlacement {
    PF_Rect src;
    PF_Rect dst;
};

// The background's window at the input's size, starting at the layer origin
// of the background world; a collapsed layer is also shifted by the
// difference between its origin and the output's.
BackgroundPlacement ComputePlacement(const PF_EffectWorld& input, const PF_EffectWorld& background,
                                     bool collapsed, const PF_EffectWorld& output);

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
