/*
 * Runs one frame of a smart render against the effect: it snapshots the parameters, sends
 * pre-render, renders the layers the effect asked for, sends render, and copies the output world
 * into the result. A FrameContext on RenderFrame's stack carries the state; the callbacks reach it
 * through the effect_ref in in_data and lock its mutex before they touch the checkouts. Pre-render
 * records each checkout with its rectangles, the host then attaches source pixels to those that
 * are not empty, and the render callbacks hand out worlds made from them. Two flags, in_pre_render
 * and in_render, mark which phase is running, so checkouts made in the wrong phase are refused.
 * Worlds are freed as soon as nobody needs them, and once more at the end for whatever is left.
 */
#include "standin/render_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "standin/composition.h"
#include "standin/iterate.h"
#include "standin/streaming.h"
#include "standin/worlds.h"

namespace standin {

namespace {

// Every channel, as a host asks for a full render.
constexpr A_long kChannelMaskARGB = 0x0F;

// Rectangles are half-open: right and bottom lie just outside. An inverted rectangle counts as
// empty too, which Intersect relies on.
bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Disjoint rectangles first give an inverted one, which is then turned into all zeros so that no
// negative size gets out. (0,0,10,10) with (20,0,30,10) gives left 20 and right 10, hence
// (0,0,0,0).
PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? PF_LRect{0, 0, 0, 0} : r;
}

std::string RectText(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// RenderFrame must refuse PF_PixelFormat_INVALID before any pixels move, because PutRow and GetRow
// treat whatever is not 8 or 16 bits as float.
PF_PixelFormat FormatFor(A_short depth) {
    switch (depth) {
    case 8: return PF_PixelFormat_ARGB32;
    case 16: return PF_PixelFormat_ARGB64;
    case 32: return PF_PixelFormat_ARGB128;
    default: return PF_PixelFormat_INVALID;
    }
}

// Where a layer lies in the space it is rendered in, at the frame's scale.
PF_LRect BoundsOf(const Layer& layer, const FrameRequest& request) {
    const A_long w = ScaleLength(layer.Width(), request.downsample_x);
    const A_long h = ScaleLength(layer.Height(), request.downsample_y);
    if (!layer.Collapsed()) return PF_LRect{0, 0, w, h};
    // The right edge is the scaled position plus the scaled length, not a scaled right edge, so
    // the bounds are as wide as the scaled length. At half scale, x = 2 and W = 5 give 1 and 3, so
    // the layer spans 1 to 4; flooring the right edge 7 * 0.5 would give 3 and lose a column.
    const A_long x = ScalePosition(layer.x, request.downsample_x);
    const A_long y = ScalePosition(layer.y, request.downsample_y);
    return PF_LRect{x, y, x + w, y + h};
}

// Rows are rowbytes apart, which may be more than the pixels need, so the step is in bytes. The
// cast widens y before the multiplication, so that offsets in a large world do not overflow 32
// bits.
char* RowOf(const PF_EffectWorld& world, A_long y) {
    return reinterpret_cast<char*>(world.data) + static_cast<ptrdiff_t>(y) * world.rowbytes;
}

// One row of float pixels into a row of the world's depth.
void PutRow(char* row, PF_PixelFormat format, const PF_PixelFloat* src, A_long n, bool stream) {
    switch (format) {
    case PF_PixelFormat_ARGB32: {
        ToPixels8(src, reinterpret_cast<PF_Pixel*>(row), static_cast<size_t>(n));
        break;
    }
    case PF_PixelFormat_ARGB64: {
        PF_Pixel16* out = reinterpret_cast<PF_Pixel16*>(row);
        for (A_long x = 0; x < n; ++x) out[x] = ToPixel16(src[x]);
        break;
    }
    // The float format has the same layout as the source, so the row is copied as bytes. A
    // streamed copy needs a StreamFence before other threads read the row; ForRows issues it.
    default:
        if (stream) {
            StreamCopy(row, src, static_cast<size_t>(n) * sizeof(PF_PixelFloat));
        } else {
            std::memcpy(row, src, static_cast<size_t>(n) * sizeof(PF_PixelFloat));
        }
        break;
    }
}

// The inverse of PutRow. Here `stream` concerns the writes to `dst`, the float image, and not the
// world that is being read.
void GetRow(const char* row, PF_PixelFormat format, PF_PixelFloat* dst, A_long n, bool stream) {
    switch (format) {
    case PF_PixelFormat_ARGB32: {
        FromPixels8(reinterpret_cast<const PF_Pixel*>(row), dst, static_cast<size_t>(n));
        break;
    }
    case PF_PixelFormat_ARGB64: {
        const PF_Pixel16* in = reinterpret_cast<const PF_Pixel16*>(row);
        for (A_long x = 0; x < n; ++x) dst[x] = FromPixel16(in[x]);
        break;
    }
    default:
        if (stream) {
            StreamCopy(dst, row, static_cast<size_t>(n) * sizeof(PF_PixelFloat));
        } else {
            std::memcpy(dst, row, static_cast<size_t>(n) * sizeof(PF_PixelFloat));
        }
        break;
    }
}

// body(y) for every row of the world, on the host's threads.
template <typename Body>
void ForRows(Host& host, const PF_EffectWorld& world, const Body& body) {
    // Blocks run at the same time, so `body` may write only what belongs to its own row.
    host.Iterate().ForBlocks(world.height,
                             [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
                                 for (A_long y = begin; y < end; ++y) body(y);
                                 // Fenced on the thread that did the writing, at the end of its
                                 // block, so that streamed rows are visible before the block is
                                 // reported done.
                                 StreamFence();
                                 return PF_Err_NONE;
                             });
}

// Measures the whole world, row padding included. The product needs 64 bits: 262144 bytes per row
// (16384 float pixels) times 16384 rows is 2^32, which would wrap to 0 in 32 bits.
bool StreamsWorld(const PF_EffectWorld& world) {
    return static_cast<uint64_t>(world.rowbytes) * static_cast<uint64_t>(world.height) >=
           kStreamingBytes;
}

// Without a call context both the host and the frame come back null. Callers test the host first,
// as Enter and Log need it, and then the frame, which may be null on its own.
FrameContext* FrameOf(PF_ProgPtr effect_ref, Host** host) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    *host = ctx ? ctx->host : nullptr;
    return ctx ? ctx->frame : nullptr;
}

// ---------------------------------------------------------------- host worlds of a frame
PF_Err AllocateWorld(Host& host, PF_PixelFormat format, const PF_LRect& rect, bool cleared,
                     FrameContext::HostWorld* world) {
    // Built in a local and stored only on success, so after a failure `allocated` keeps its value
    // and FreeWorld has nothing new to release. A rect of (10,20,110,70) gives a 100 by 50 world
    // with origin (10,20) and extent_hint (0,0,100,50).
    PF_EffectWorld w{};
    if (PF_Err err = host.Worlds().Allocate(rect.right - rect.left, rect.bottom - rect.top, format,
                                            Resource::FrameWorld, &w, cleared)) {
        return err;
    }
    w.origin_x = rect.left;
    w.origin_y = rect.top;
    w.extent_hint = PF_LRect{0, 0, w.width, w.height};
    world->owned = w;
    world->handed = w;
    world->allocated = true;
    return PF_Err_NONE;
}

// Harmless to call again: `allocated` is cleared with the release, so check-in, the end of the
// render and the final clean-up can each call it on the same world.
void FreeWorld(Host& host, FrameContext::HostWorld* world) {
    if (!world->allocated) return;
    host.Worlds().Release(&world->owned, Resource::FrameWorld);
    world->allocated = false;
}

// Renders the checkout's result_rect of the layer into a new world. Every
// byte of it is written, the rows' padding too, so it needs no clearing.
PF_Err RenderLayer(Host& host, PF_PixelFormat format, FrameContext::Checked* c) {
    const PF_LRect rect = c->checkout.result.result_rect;
    if (PF_Err err = AllocateWorld(host, format, rect, false, &c->pixels)) return err;
    const PF_EffectWorld& w = c->pixels.owned;
    const Image& image = *c->source;
    // Turns the world's top left corner into image coordinates. With bounds starting at (10,20)
    // and a result_rect starting at (15,20), row 0 is read from image pixel (5,0). CheckoutLayer
    // clipped result_rect to the bounds, so the reads stay inside the scaled image.
    const A_long sx = rect.left - c->bounds.left;
    const A_long sy = rect.top - c->bounds.top;
    const size_t used = static_cast<size_t>(w.width) * PixelSize(format);
    const bool stream = StreamsWorld(w);
    ForRows(host, w, [&](A_long y) {
        char* row = RowOf(w, y);
        PutRow(row, format, &image.At(sx, sy + y), w.width, stream);
        std::memset(row + used, 0, static_cast<size_t>(w.rowbytes) - used);
    });
    return PF_Err_NONE;
}

// ---------------------------------------------------------------- pre-render callbacks
PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* req, A_long /*what_time*/, A_long /*time_step*/,
                     A_u_long /*time_scale*/, PF_CheckoutResult* result) {
    Host* host = nullptr;
    FrameContext* frame = FrameOf(effect_ref, &host);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("checkout_layer")) return err;
    if (!frame || !req || !result) return PF_Err_BAD_CALLBACK_PARAM;
    // The effect may call back from several threads. The lock covers the phase flag, the duplicate
    // test and both insertions, so two calls with the same id cannot both pass.
    std::lock_guard<std::mutex> lock(frame->mutex);
    if (!frame->in_pre_render) return PF_Err_BAD_CALLBACK_PARAM;
    // The id is the key by which render finds the checkout again. Were a repeat let through,
    // emplace would keep the first entry while `order` listed the id twice.
    if (frame->checked.count(checkout_id)) {
        host->Log("checkout_layer: id " + std::to_string(checkout_id) + " already used");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Parameter 0 is the layer the effect sits on; the others name a layer.
    A_long layer_id = 0;
    if (index == 0) {
        layer_id = host->Comp().EffectLayerId();
    } else if (frame->Valid(index) && frame->params[index].def.param_type == PF_Param_LAYER) {
        layer_id = frame->params[index].layer_id;
    } else {
        return PF_Err_INVALID_INDEX;
    }

    FrameContext::Checked checked;
    // A parameter set to no layer and a layer that cannot be found end alike: no layer, zeroed
    // rectangles in `out`, and a call that still succeeds.
    checked.layer = layer_id ? host->Comp().Find(layer_id) : std::nullopt;
    PF_CheckoutResult out{};
    out.par = {1, 1};
    if (checked.layer) {
        checked.bounds = BoundsOf(*checked.layer, frame->request);
        out.max_result_rect = checked.bounds;
        // Clipped to what the layer covers: a request of (-10,-10,40,40) on bounds (0,0,100,50) is
        // answered with (0,0,40,40). The reference size below stays that of the whole layer, 100
        // by 50.
        out.result_rect = Intersect(req->rect, checked.bounds);
        out.ref_width = checked.bounds.right - checked.bounds.left;
        out.ref_height = checked.bounds.bottom - checked.bounds.top;
    }
    checked.checkout.id = checkout_id;
    checked.checkout.index = index;
    checked.checkout.request = *req;
    checked.checkout.result = out;
    // Recorded as 0 when the parameter names a layer that was not found, so a non-zero id here
    // means a layer that was there.
    checked.checkout.layer_id = checked.layer ? layer_id : 0;
    frame->checked.emplace(checkout_id, std::move(checked));
    frame->order.push_back(checkout_id);
    *result = out;
    host->Log("checkout_layer id " + std::to_string(checkout_id) + " param " + std::to_string(index) +
              " request " + RectText(req->rect) + " -> " + RectText(out.result_rect) + " max " +
              RectText(out.max_result_rect));
    return PF_Err_NONE;
}

// ---------------------------------------------------------------- render callbacks
PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
    Host* host = nullptr;
    FrameContext* frame = FrameOf(effect_ref, &host);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("checkout_layer_pixels")) return err;
    if (!frame || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    std::lock_guard<std::mutex> lock(frame->mutex);
    if (!frame->in_render) return PF_Err_BAD_CALLBACK_PARAM;
    auto it = frame->checked.find(checkout_id);
    if (it == frame->checked.end()) {
        host->Log("checkout_layer_pixels: id " + std::to_string(checkout_id) +
                  " was not checked out in pre-render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    FrameContext::Checked& c = it->second;
    // RenderLayers sets `source` only for a checkout with a layer and a non-empty result. For the
    // rest the call succeeds and *pixels stays null.
    if (!c.source) return PF_Err_NONE;  // nothing was asked of this layer
    // The world is missing when an earlier check-in brought the count to zero and freed it. It is
    // rendered again from `source`, under the frame's lock, so two threads cannot both allocate
    // it.
    if (!c.pixels.allocated) {
        if (PF_Err err = RenderLayer(*host, frame->format, &c)) return err;
    }
    // Undoes whatever the plug-in did to its copy of the world's header, but only while nobody
    // holds it: later check-outs get the same pointer, and a reset would change the struct under
    // an earlier holder.
    if (c.checked_out == 0) c.pixels.handed = c.pixels.owned;
    ++c.checked_out;
    host->Acquired(Resource::LayerCheckout);
    *pixels = &c.pixels.handed;
    return PF_Err_NONE;
}

// The phase is not tested here, unlike in the check-outs. Each call undoes one check-out: after
// two check-outs the first check-in leaves the count at 1 and the world in place, and the second
// frees it. With the count at zero nothing is changed, so it cannot go negative.
PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
    Host* host = nullptr;
    FrameContext* frame = FrameOf(effect_ref, &host);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    // A failed check-in still ends the check-out: the plug-in does not retry.
    const PF_Err err = host->Enter("checkin_layer_pixels");
    if (!frame) return err ? err : PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(frame->mutex);
    auto it = frame->checked.find(checkout_id);
    if (it == frame->checked.end()) return err ? err : PF_Err_BAD_CALLBACK_PARAM;
    if (it->second.checked_out > 0) {
        --it->second.checked_out;
        host->Released(Resource::LayerCheckout);
        // Nobody holds the pixels any more: their memory can serve the
        // frame's other worlds.
        if (it->second.checked_out == 0) FreeWorld(*host, &it->second.pixels);
    }
    return err;
}

// Not counted and without a matching check-in: the output world belongs to the frame and lives
// until RenderFrame has read it back.
PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    Host* host = nullptr;
    FrameContext* frame = FrameOf(effect_ref, &host);
    if (!host) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = host->Enter("checkout_output")) return err;
    if (!frame || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = nullptr;
    std::lock_guard<std::mutex> lock(frame->mutex);
    if (!frame->in_render || !frame->output.allocated) return PF_Err_BAD_CALLBACK_PARAM;
    *output = &frame->output.handed;
    return PF_Err_NONE;
}

// ---------------------------------------------------------------- the host's side
std::vector<Control> SnapshotFor(Host& host, const FrameRequest& request) {
    std::vector<Control> params = host.Effect().Snapshot();
    for (const auto& o : request.overrides) {
        // An override for an index the effect does not have is skipped without an error. When an
        // index is listed twice the later value wins, since they are applied in order.
        if (o.first < 0 || static_cast<size_t>(o.first) >= params.size()) continue;
        Control& c = params[o.first];
        switch (c.def.param_type) {
        case PF_Param_FLOAT_SLIDER: c.def.u.fs_d.value = o.second; break;
        case PF_Param_CHECKBOX: c.def.u.bd.value = o.second != 0.0 ? 1 : 0; break;
        // lround takes halves away from zero, so 2.5 picks entry 3.
        case PF_Param_POPUP: c.def.u.pd.value = static_cast<A_long>(std::lround(o.second)); break;
        case PF_Param_LAYER: c.layer_id = static_cast<A_long>(std::lround(o.second)); break;
        default: break;
        }
    }
    return params;
}

// Renders every layer whose checkout asked for pixels.
PF_Err RenderLayers(Host& host, FrameContext& frame) {
    // Checkouts of the same layer share one scaled image, so a layer checked out under three ids
    // is downsampled once. The map goes when this function returns; each checkout's `source` keeps
    // the image alive for the rest of the frame.
    std::map<A_long, std::shared_ptr<const Image>> scaled;  // by layer id
    const FrameRequest& r = frame.request;
    for (auto& entry : frame.checked) {
        FrameContext::Checked& c = entry.second;
        const PF_LRect rect = c.checkout.result.result_rect;
        // Leaves `source` null, which is how CheckoutLayerPixels knows that there is no world to
        // give.
        if (!c.layer || IsEmpty(rect)) continue;
        std::shared_ptr<const Image>& image = scaled[c.layer->id];
        if (!image) {
            // At full size on both axes the layer's own image is shared without a copy; a
            // reduction on either axis calls for a new one.
            image = IsUnitScale(r.downsample_x) && IsUnitScale(r.downsample_y)
                        ? c.layer->image
                        : std::make_shared<const Image>(
                              Downsample(*c.layer->image, r.downsample_x, r.downsample_y));
        }
        // Set before rendering, as RenderLayer reads its pixels through it.
        c.source = image;
        if (PF_Err err = RenderLayer(host, frame.format, &c)) return err;
    }
    return PF_Err_NONE;
}

void FillOutput(Host& host, FrameContext& frame) {
    if (frame.request.output_fill != FrameRequest::Fill::Sentinel) return;  // already cleared
    const PF_EffectWorld& w = frame.output.owned;
    ForRows(host, w, [&](A_long y) {
        // One buffer per row rather than one for all, because rows are filled on several threads
        // at once. The pattern is built in float and then converted, so the same code serves all
        // three depths. Its coordinates count from the world's corner, whatever its origin.
        std::vector<PF_PixelFloat> row(static_cast<size_t>(w.width));
        for (A_long x = 0; x < w.width; ++x) row[x] = FromPixel8(SentinelPixel(x, y));
        PutRow(RowOf(w, y), frame.format, row.data(), w.width, false);
    });
}

void ReadOutput(Host& host, const FrameContext& frame, FrameResult* result) {
    // Read through `owned`, so a plug-in that altered the world it was handed cannot change the
    // size or the row step used here.
    const PF_EffectWorld& w = frame.output.owned;
    // The image can start uninitialised because the loop below writes each of its rows in full.
    result->output = Image::Uninitialised(w.width, w.height);
    result->output_origin_x = w.origin_x;
    result->output_origin_y = w.origin_y;
    const bool eight = frame.format == PF_PixelFormat_ARGB32;
    if (eight) {
        result->output.from_8bit = true;
        result->output8.resize(static_cast<size_t>(w.width) * static_cast<size_t>(w.height));
    }
    const bool stream = StreamsWorld(w);
    ForRows(host, w, [&](A_long y) {
        const char* row = RowOf(w, y);
        GetRow(row, frame.format, &result->output.At(0, y), w.width, stream);
        if (eight) {
            // The raw bytes are kept beside the float version, packed without row padding: row y
            // starts at y * width, while in the world it starts at y * rowbytes.
            std::memcpy(&result->output8[static_cast<size_t>(y) * w.width], row,
                        static_cast<size_t>(w.width) * sizeof(PF_Pixel));
        }
    });
}

}  // namespace

// Alpha encodes the column and red the row, each modulo 256, so an untouched pixel can be told
// from its neighbours; the pattern repeats every 256 pixels both ways. At (1,2) alpha is 0x5A ^ 1
// = 0x5B, red is 2, green is 31 + 34 = 65 and blue is 0xA5.
PF_Pixel SentinelPixel(A_long x, A_long y) {
    return PF_Pixel{static_cast<A_u_char>(0x5A ^ (x & 0xFF)), static_cast<A_u_char>(y & 0xFF),
                    static_cast<A_u_char>((x * 31 + y * 17) & 0xFF), 0xA5};
}

FrameResult RenderFrame(Host& host, const FrameRequest& request) {
    FrameResult result;
    FrameContext frame;
    frame.host = &host;
    frame.request = request;
    frame.format = FormatFor(request.depth);
    if (frame.format == PF_PixelFormat_INVALID) {
        host.Log("render: no such depth " + std::to_string(request.depth));
        result.err = result.pre_render_err = PF_Err_BAD_CALLBACK_PARAM;
        return result;
    }
    auto effect_layer = host.Comp().Find(host.Comp().EffectLayerId());
    if (!effect_layer) {
        host.Log("render: the effect is in no composition");
        result.err = result.pre_render_err = PF_Err_BAD_CALLBACK_PARAM;
        return result;
    }
    frame.params = SnapshotFor(host, request);
    // The way back from a callback: MakeInData gets this context, and FrameOf later recovers the
    // host and the frame from effect_ref. Both it and `frame` are locals, so they must outlive
    // every call into the plug-in made below.
    CallContext ctx{&host, &frame};

    const PF_LRect layer_rect = BoundsOf(*effect_layer, request);
    PF_InData in = host.MakeInData(&ctx);
    in.current_time = request.time;
    in.downsample_x = request.downsample_x;
    in.downsample_y = request.downsample_y;
    in.width = layer_rect.right - layer_rect.left;
    in.height = layer_rect.bottom - layer_rect.top;
    in.extent_hint = layer_rect;

    PF_RenderRequest output_request{};
    output_request.rect = layer_rect;
    output_request.field = host.field;
    output_request.channel_mask = kChannelMaskARGB;

    // ---------------------------------------------------------------- pre-render
    PF_PreRenderInput pre_input{};
    pre_input.output_request = output_request;
    pre_input.bitdepth = request.depth;
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks{};
    pre_callbacks.checkout_layer = CheckoutLayer;
    PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
    PF_OutData out{};
    {
        // Held just long enough to set the flag. Keeping it across Send would deadlock, as
        // checkout_layer takes the same mutex.
        std::lock_guard<std::mutex> lock(frame.mutex);
        frame.in_pre_render = true;
    }
    result.pre_render_err =
        host.Send(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &pre_extra);
    {
        std::lock_guard<std::mutex> lock(frame.mutex);
        frame.in_pre_render = false;
    }
    result.pre_render = pre_output;
    // Picked up even when pre-render failed, so that a record made before the error is still
    // handed back at the end.
    void* const pre_render_data = pre_output.pre_render_data;
    const PF_DeletePreRenderDataFunc delete_data = pre_output.delete_pre_render_data_func;
    if (pre_render_data) host.Acquired(Resource::PreRenderData);
    // Listed in the order the effect made them; walking the map would sort them by id, giving 3, 7
    // for checkouts made as 7, 3.
    for (A_long id : frame.order) result.checkouts.push_back(frame.checked.at(id).checkout);
    result.err = result.pre_render_err;

    // ---------------------------------------------------------------- layers and render
    if (!result.err && !IsEmpty(pre_output.result_rect)) {
#if defined(__GLIBC__)
        // Heap memory freed since the last frame (a file reader's buffers,
        // say) goes back to the system before the frame's worlds are made,
        // so that what the frame needs at its peak comes on top of as little
        // as possible.
        malloc_trim(0);
#endif
        // All layers are rendered before the output world is made and before the effect is called,
        // so running out of memory here ends the frame with render_err set and `rendered` still
        // false.
        PF_Err err = RenderLayers(host, frame);
        if (!err)
            err = AllocateWorld(host, frame.format, pre_output.result_rect, true, &frame.output);
        if (err) {
            host.Log("render: the host could not render the layers: " + std::to_string(err));
            result.err = result.render_err = err;
        } else {
            FillOutput(host, frame);
            frame.output.handed = frame.output.owned;
            PF_SmartRenderInput render_input{};
            render_input.output_request = output_request;
            render_input.bitdepth = request.depth;
            render_input.pre_render_data = pre_render_data;
            PF_SmartRenderCallbacks render_callbacks{CheckoutLayerPixels, CheckinLayerPixels,
                                                     CheckoutOutput};
            PF_SmartRenderExtra render_extra{&render_input, &render_callbacks};
            PF_OutData render_out{};
            {
                std::lock_guard<std::mutex> lock(frame.mutex);
                // Raised only once the layers and the output are ready, since from here on the
                // check-out callbacks hand out their pointers.
                frame.in_render = true;
            }
            result.rendered = true;
            result.render_err =
                host.Send(PF_Cmd_SMART_RENDER, &in, &render_out, nullptr, nullptr, &render_extra);
            {
                std::lock_guard<std::mutex> lock(frame.mutex);
                frame.in_render = false;
            }
            result.err = result.render_err;
            // The layers are done with; their memory can hold the result.
            for (auto& entry : frame.checked) FreeWorld(host, &entry.second.pixels);
            // Done whatever render returned, so a failed render still shows what it wrote.
            ReadOutput(host, frame, &result);
        }
    }

    // ---------------------------------------------------------------- release
    // The record goes back to the plug-in once, whatever happened to the frame.
    if (pre_render_data && delete_data) {
        // The delete function is called directly and not through Host::Send, so the frame's
        // context is put in scope around it by hand.
        Host::Scope scope(&ctx);
        delete_data(pre_render_data);
        host.Released(Resource::PreRenderData);
    } else if (pre_render_data) {
        // With no function to free it, the record stays counted as acquired, and the host's count
        // shows it.
        host.Log("render: a pre-render record without a delete function");
    }
    // Does nothing for worlds already freed after the render; it matters when a layer failed to
    // render halfway and the earlier ones still hold their worlds.
    for (auto& entry : frame.checked) FreeWorld(host, &entry.second.pixels);
    FreeWorld(host, &frame.output);
    // `frame` is about to go out of scope, so the composition has to drop what it keeps under this
    // address before the return.
    host.Comp().ForgetFrame(&frame);
    return result;
}

}  // namespace standin
