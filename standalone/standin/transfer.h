// Transfer-mode compositing of one world onto another (transfer_rect of
// "PF World Transform Suite"). Worlds hold straight, unpremultiplied colour.
#pragma once

#include "host/pf_suites.h"

namespace standin {

class Host;

// The modes BlendPixel composites: COPY, BEHIND, IN_FRONT, ADD, MULTIPLY,
// SCREEN, SOFT_LIGHT, LIGHTEN and MULTIPLY_ALPHA.
bool TransferModeSupported(PF_TransferMode mode);

// The weight of a source pixel: its alpha clamped to [0, 1], times
// opacity / 255, times the mask weight (1 without a mask).
float EffectiveAlpha(float source_alpha, A_u_char opacity, float mask);

// One source pixel `src` of effective alpha `a` composited onto the
// destination pixel `dst`, in single precision. Colour is never clamped; the
// result alpha is clamped to [0, 1]; where the result alpha is 0 so is the
// colour. The mode must be supported.
PF_PixelFloat BlendPixel(PF_TransferMode mode, const PF_PixelFloat& src, float a,
                         const PF_PixelFloat& dst);

// The source rectangle (the whole source when null) of `src` composited onto
// `dst` with its top-left at (dest_x, dest_y); pixels outside either world
// are skipped. The mask, when given, is read at the destination pixel minus
// its offset: its alpha (clamped to [0, 1]) is the weight, 1 - alpha with
// PF_MaskFlag_INVERTED, and 0 (1 inverted) outside the mask world.
// Source and destination must have the same depth. 8- and 16-bit pixels go
// through the float arithmetic and are rounded back. Unsupported modes,
// luminance masks and worlds of unknown format are refused with
// PF_Err_BAD_CALLBACK_PARAM. rgb_only, quality and field change nothing.
PF_Err TransferRect(Host& host, const PF_Rect* src_rect, const PF_EffectWorld& src,
                    const PF_CompositeMode& mode, const PF_MaskWorld* mask, A_long dest_x,
                    A_long dest_y, PF_EffectWorld& dst);

}  // namespace standin
