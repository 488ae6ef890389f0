// The smart-render protocol the host runs for one frame: pre-render, the
// rendering of every requested layer, render, and the release of everything
// the frame used.
//
// Geometry. Every rectangle is in the space its layer is rendered in:
//   - a layer without AEGP_LayerFlag_COLLAPSE is rendered in its own layer
//     space, bounds (0, 0, W, H);
//   - a layer with it is rendered in composition space, bounds
//     (x, y, x + W, y + H), its position in the composition.
// The effect layer follows the same rule, so the output request (its whole
// bounds) is in composition space when the effect layer is collapsed.
// checkout_layer answers result_rect = request ∩ bounds and max_result_rect =
// bounds; an empty request renders nothing and still reports the bounds; a
// parameter that names no layer (or a layer that no longer exists) reports
// two empty rectangles. Each layer whose result is not empty is rendered into
// a world of the render's depth covering result_rect, origin_x / origin_y its
// left / top, extent_hint the whole world in its own coordinates. The output
// world covers the pre-render's result_rect, origin likewise.
//
// Downsampling by num/den scales every length to ceil(L * f) and every
// position to floor(P * f) before the rules above; pixels are box-averaged
// (see image.h). in_data's width and height are the effect layer's scaled size.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "standin/composition.h"
#include "standin/host.h"
#include "standin/image.h"
#include "standin/instance.h"

namespace standin {

struct FrameRequest {
    A_short depth = 8;  // bits per channel: 8, 16 or 32
    A_long time = 0;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    // Values that replace the instance's in this frame's parameter snapshot:
    // a slider takes the value, a checkbox on when non-zero, a popup the value
    // rounded, a layer parameter the layer id.
    std::vector<std::pair<PF_ParamIndex, double>> overrides;
    // What the output world holds when the effect checks it out.
    enum class Fill { TransparentBlack, Sentinel } output_fill = Fill::TransparentBlack;
};

// One checkout_layer call the effect made in pre-render.
struct Checkout {
    A_long id = 0;
    PF_ParamIndex index = 0;
    PF_RenderRequest request{};
    PF_CheckoutResult result{};
    A_long layer_id = 0;  // the layer behind the parameter, 0 for none
};

struct FrameResult {
    PF_Err err = PF_Err_NONE;  // pre-render's error, else render's
    PF_Err pre_render_err = PF_Err_NONE;
    PF_Err render_err = PF_Err_NONE;
    bool rendered = false;  // PF_Cmd_SMART_RENDER was sent
    // The output world as the render left it (also after a failed render),
    // in float; empty when no render was sent.
    Image output;
    A_long output_origin_x = 0;
    A_long output_origin_y = 0;
    // 8-bit renders: the world's bytes, row by row. From the block cache, as
    // the float output is: a frame-sized vector from the heap is mapped afresh
    // and cleared page by page every frame.
    std::vector<PF_Pixel, PixelAllocator<PF_Pixel>> output8;
    PF_PreRenderOutput pre_render{};
    std::vector<Checkout> checkouts;
};

// The pattern FrameRequest::Fill::Sentinel puts in the output (8-bit value;
// other depths hold its conversion).
PF_Pixel SentinelPixel(A_long x, A_long y);

// Runs one frame on the host's entry point. Safe to call from several threads
// at once with the same host.
//
// Pre-render: checkout_layer with an id already used in this frame fails with
// PF_Err_BAD_CALLBACK_PARAM; a parameter that is not a layer parameter fails
// with PF_Err_INVALID_INDEX. The render is sent only when pre-render succeeded
// and its result_rect is not empty. Render: checkout_layer_pixels of an id that
// pre-render never checked out fails with PF_Err_BAD_CALLBACK_PARAM; of an id
// whose result was empty it succeeds without a world. checkin_layer_pixels of
// an id not checked out is harmless. checkout_output always hands out the same
// host-owned world. The pre-render record's delete function is called once,
// after the render or instead of it.
FrameResult RenderFrame(Host& host, const FrameRequest& request);

// What lies behind ctx->frame while a frame renders.
struct FrameContext {
    // The instance's controls as the frame began, with the request's
    // overrides; checkout_param and the stream suite read these.
    std::vector<Control> params;

    bool Valid(PF_ParamIndex index) const {
        return index >= 0 && static_cast<size_t>(index) < params.size();
    }
    PF_ParamDef Definition(PF_ParamIndex index) const { return DefinitionOf(params.at(index)); }

    // ---------------------------------------------------------------- protocol state
    // A world the host rendered. The plug-in gets a pointer to `handed`; the
    // host frees it through `owned`, whatever the plug-in did to its copy.
    struct HostWorld {
        PF_EffectWorld owned{};
        PF_EffectWorld handed{};
        bool allocated = false;
    };
    struct Checked {
        Checkout checkout;
        std::optional<Layer> layer;  // rendered from this copy
        PF_LRect bounds{};
        HostWorld pixels;
        long checked_out = 0;
        // The layer's pixels at the frame's scale, when the checkout asked
        // for any. The world is freed once every check-out of it is checked
        // in, and rendered again from these if it is checked out again.
        std::shared_ptr<const Image> source;
    };

    Host* host = nullptr;
    FrameRequest request;
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    std::mutex mutex;
    std::map<A_long, Checked> checked;  // by checkout id; elements never move
    std::vector<A_long> order;          // checkout ids in the order made
    bool in_pre_render = false;
    bool in_render = false;
    HostWorld output;
};

}  // namespace standin
