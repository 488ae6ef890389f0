// The composition: its layers, which one carries the effect, the working
// colour space's gamma, and the AEGP handles the layer, stream, effect and
// colour suites hand out for it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "standin/handles.h"
#include "host/pf_suites.h"
#include "standin/image.h"
#include "standin/resource_ledger.h"

namespace standin {

class Host;
struct FrameContext;

// One layer. `x`, `y` place the layer's top-left pixel in the composition;
// its size is its image's. A layer with AEGP_LayerFlag_COLLAPSE is rendered
// in composition space, any other in its own layer space (see RenderFrame).
struct Layer {
    A_long id = 0;  // never 0: 0 means "no layer" in layer parameters
    std::string name;
    std::shared_ptr<const Image> image;  // never null once added
    A_long x = 0;
    A_long y = 0;
    AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE;

    A_long Width() const { return image ? image->width : 0; }
    A_long Height() const { return image ? image->height : 0; }
    bool Collapsed() const { return (flags & AEGP_LayerFlag_COLLAPSE) != 0; }
};

class Composition {
public:
    explicit Composition(Host& host);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    // ------------------------------------------------------------ set-up
    void SetSize(A_long width, A_long height);
    A_long Width() const;
    A_long Height() const;
    // Approximate gamma of the composition's working colour space.
    void SetWorkingGamma(A_FpShort gamma);
    A_FpShort WorkingGamma() const;

    // Adds a layer; its handle stays valid as long as the composition. Returns
    // null when the id is 0 or already taken.
    AEGP_LayerH AddLayer(A_long id, const std::string& name, Image image, A_long x = 0, A_long y = 0,
                         AEGP_LayerFlags flags = AEGP_LayerFlag_VIDEO_ACTIVE);
    // Each returns false for an unknown id.
    bool SetLayerFlags(A_long id, AEGP_LayerFlags flags);
    bool SetLayerPosition(A_long id, A_long x, A_long y);
    bool SetLayerImage(A_long id, Image image);
    // Pixels shared with the caller, who keeps them unchanged from now on.
    bool SetLayerImage(A_long id, std::shared_ptr<const Image> image);

    // The layer the effect is applied to; 0 (the default): the effect is in
    // no composition yet, and AEGP_GetEffectLayer fails.
    bool SetEffectLayer(A_long id);
    A_long EffectLayerId() const;

    // A copy of the layer (sharing its pixels); none for an unknown id.
    std::optional<Layer> Find(A_long id) const;
    AEGP_LayerH HandleOf(A_long id) const;  // null for an unknown id
    AEGP_CompH CompHandle() { return &comp_handle_; }

    // ------------------------------------------------------------ handles
    // Whether a handle was handed out by this composition and is still live.
    bool KnownLayer(AEGP_LayerH layer) const;
    bool KnownComp(AEGP_CompH comp) const { return comp == &comp_handle_; }
    bool KnownEffect(AEGP_EffectRefH effect) const;
    // For a live stream: its parameter index. Other suites (dynamic stream
    // flags) validate the streams they are given here.
    bool KnownStream(AEGP_StreamRefH stream, PF_ParamIndex* index = nullptr) const;
    bool KnownProfile(AEGP_ConstColorProfileP profile) const;

    // Used by the suites in composition.cpp. `frame` is the frame whose
    // parameter snapshot streams obtained through the handle read (null:
    // the instance's current values).
    AEGP_EffectRefH NewEffect(FrameContext* frame);
    bool DisposeEffect(AEGP_EffectRefH effect);
    AEGP_StreamRefH NewStream(AEGP_EffectRefH effect, PF_ParamIndex index);  // null: unknown effect
    bool DisposeStream(AEGP_StreamRefH stream);
    FrameContext* FrameOfStream(AEGP_StreamRefH stream) const;
    // An AEGP_StreamValue or AEGP_StreamValue2, by the suite version that gave it.
    void NoteStreamValue(const void* value);
    bool ForgetStreamValue(const void* value);  // false: not handed out
    AEGP_ColorProfileP NewProfile();
    bool DisposeProfile(AEGP_ColorProfileP profile);
    // Handles still live when their frame ends stop reading its snapshot.
    void ForgetFrame(const FrameContext* frame);

private:
    struct Entry {
        _AEGP_Layer handle;
        Layer layer;
    };
    struct StreamInfo {
        PF_ParamIndex index;
        FrameContext* frame;
    };

    Host& host_;
    mutable std::mutex mutex_;
    _AEGP_Comp comp_handle_;
    A_long width_ = 1920;
    A_long height_ = 1080;
    A_FpShort gamma_ = 2.2f;
    A_long effect_layer_ = 0;
    std::map<A_long, std::unique_ptr<Entry>> layers_;  // by id; entries never move
    ResourceLedger<AEGP_EffectRefH, FrameContext*> effects_{host_, Resource::Effect};
    ResourceLedger<AEGP_StreamRefH, StreamInfo> streams_{host_, Resource::Stream};
    ResourceLedger<const void*> values_{host_, Resource::StreamValue};
    ResourceLedger<AEGP_ConstColorProfileP> profiles_{host_, Resource::ColorProfile};
};

}  // namespace standin
