/*
 * Keeps the composition a plug-in sees, and implements the suite functions through which it
 * reaches it. Layers are held by id, and each effect, stream and profile handle given out is
 * noted, so that a pointer coming back is checked against the notes before it is followed. A suite
 * function finds its host, passes through Host::Enter, checks its arguments, calls the composition
 * and logs the outcome. An effect reference remembers the frame it was made for and hands it to
 * its streams, which read that frame's controls until ForgetFrame cuts the link. One mutex guards
 * the composition's state for the length of a single method, not across several.
 */
#include "standin/composition.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "standin/host.h"
#include "standin/instance.h"
#include "standin/modules.h"
#include "standin/render_protocol.h"

namespace standin {

// ---------------------------------------------------------------- composition
Composition::Composition(Host& host) : host_(host), comp_handle_{&host} {}

// Only objects made with new in this class are deleted. The addresses in values_ belong to storage
// the plug-in supplied, so they are not freed here.
Composition::~Composition() {
    // Handles the plug-in never gave back die with the host.
    effects_.ForEach([](AEGP_EffectRefH effect, FrameContext*) { delete effect; });
    streams_.ForEach([](AEGP_StreamRefH stream, StreamInfo&) { delete stream; });
    profiles_.ForEach([](AEGP_ConstColorProfileP profile, bool) {
        delete const_cast<_AEGP_ColorProfile*>(profile);
    });
}

void Composition::SetSize(A_long width, A_long height) {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = width;
    height_ = height;
}

A_long Composition::Width() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return width_;
}

A_long Composition::Height() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return height_;
}

void Composition::SetWorkingGamma(A_FpShort gamma) {
    std::lock_guard<std::mutex> lock(mutex_);
    gamma_ = gamma;
}

A_FpShort Composition::WorkingGamma() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gamma_;
}

// Returns null for id 0 or an id already taken, leaving the existing layer as it was. Id 0 is
// reserved because SetEffectLayer and the layer controls accept it without a matching layer.
AEGP_LayerH Composition::AddLayer(A_long id, const std::string& name, Image image, A_long x, A_long y,
                                  AEGP_LayerFlags flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == 0 || layers_.count(id)) return nullptr;
    // Each entry has its own heap allocation because its address is given out as the layer's
    // handle: moving the unique_ptr into the map, or adding more layers, leaves that address
    // unchanged.
    auto entry = std::make_unique<Entry>();
    entry->handle = _AEGP_Layer{&host_, id};
    entry->layer.id = id;
    entry->layer.name = name;
    // The pixels are shared and const, so the copies of the layer that Find returns refer to the
    // same image instead of duplicating it.
    entry->layer.image = std::make_shared<const Image>(std::move(image));
    entry->layer.x = x;
    entry->layer.y = y;
    entry->layer.flags = flags;
    AEGP_LayerH handle = &entry->handle;
    layers_[id] = std::move(entry);
    return handle;
}

// False for an unknown id, with nothing added. Copies obtained from Find earlier keep the old
// flags.
bool Composition::SetLayerFlags(A_long id, AEGP_LayerFlags flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = layers_.find(id);
    if (it == layers_.end()) return false;
    it->second->layer.flags = flags;
    return true;
}

bool Composition::SetLayerPosition(A_long id, A_long x, A_long y) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = layers_.find(id);
    if (it == layers_.end()) return false;
    it->second->layer.x = x;
    it->second->layer.y = y;
    return true;
}

// Takes no lock itself: the overload it calls locks mutex_, and a std::mutex must not be locked
// twice by one thread. The same holds for every method here that would call another locking one.
bool Composition::SetLayerImage(A_long id, Image image) {
    return SetLayerImage(id, std::make_shared<const Image>(std::move(image)));
}

bool Composition::SetLayerImage(A_long id, std::shared_ptr<const Image> image) {
    // A null image is refused before the lookup, so this setter never leaves a layer without
    // pixels.
    if (!image) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = layers_.find(id);
    if (it == layers_.end()) return false;
    // Frames rendering from the old pixels keep their own reference.
    it->second->layer.image = std::move(image);
    return true;
}

// Id 0 is accepted and detaches the effect; AEGP_GetEffectLayer then finds no handle and answers
// A_Err_GENERIC. Any other id must name a layer already added, so layers are added first.
bool Composition::SetEffectLayer(A_long id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id != 0 && !layers_.count(id)) return false;
    effect_layer_ = id;
    return true;
}

A_long Composition::EffectLayerId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return effect_layer_;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// changes the layer's flags, position or image.
std::optional<Layer> Composition::Find(A_long id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = layers_.find(id);
    if (it == layers_.end()) return std::nullopt;
    return it->second->layer;
}

AEGP_LayerH Composition::HandleOf(A_long id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = layers_.find(id);
    return it == layers_.end() ? nullptr : &it->second->handle;
}

bool Composition::KnownLayer(AEGP_LayerH layer) const {
    if (!layer) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Compare addresses only: a stale or foreign pointer is never dereferenced.
    for (const auto& e : layers_) {
        if (&e.second->handle == layer) return true;
    }
    return false;
}

bool Composition::KnownEffect(AEGP_EffectRefH effect) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return effects_.Knows(effect);
}

// `index` may be null when the caller only wants the check; it is written only if the stream is
// known.
bool Composition::KnownStream(AEGP_StreamRefH stream, PF_ParamIndex* index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const StreamInfo* info = streams_.Find(stream);
    if (!info) return false;
    if (index) *index = info->index;
    return true;
}

bool Composition::KnownProfile(AEGP_ConstColorProfileP profile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profiles_.Knows(profile);
}

// Notes the frame the reference was made for. NewStream copies it into each stream, and
// ForgetFrame later clears it.
AEGP_EffectRefH Composition::NewEffect(FrameContext* frame) {
    auto* effect = new _AEGP_Effect{&host_};
    std::lock_guard<std::mutex> lock(mutex_);
    effects_.Note(effect, frame);
    return effect;
}

bool Composition::DisposeEffect(AEGP_EffectRefH effect) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgetting comes first and decides whether to delete: a foreign pointer, or one disposed of
    // already, is not among the notes and so is never deleted. Streams made from the effect carry
    // their own frame pointer and outlive it.
    if (!effects_.Forget(effect)) return false;
    delete effect;
    return true;
}

AEGP_StreamRefH Composition::NewStream(AEGP_EffectRefH effect, PF_ParamIndex index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The effect is looked up and the stream noted under one lock, so the effect can't be disposed
    // of in between; `frame` points into the registry and is used only while the lock is held. An
    // unknown effect gives null.
    FrameContext* const* frame = effects_.Find(effect);
    if (!frame) return nullptr;
    auto* stream = new _AEGP_Stream{&host_, index};
    streams_.Note(stream, StreamInfo{index, *frame});
    return stream;
}

bool Composition::DisposeStream(AEGP_StreamRefH stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!streams_.Forget(stream)) return false;
    delete stream;
    return true;
}

// Null has two meanings here: the stream is unknown, or it is tied to no frame, for instance
// because ForgetFrame has cleared it. StreamControl checks for the first case beforehand.
FrameContext* Composition::FrameOfStream(AEGP_StreamRefH stream) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const StreamInfo* info = streams_.Find(stream);
    return info ? info->frame : nullptr;
}

// Records the address of the plug-in's own structure, not its contents. The value must therefore
// be disposed of through the same address; a copy of the structure elsewhere is not recognised.
void Composition::NoteStreamValue(const void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.Note(value);
}

bool Composition::ForgetStreamValue(const void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.Forget(value);
}

AEGP_ColorProfileP Composition::NewProfile() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The profile takes the gamma as it is now: a later SetWorkingGamma affects new profiles, not
    // those already handed out.
    auto* profile = new _AEGP_ColorProfile{gamma_};
    profiles_.Note(profile);
    return profile;
}

bool Composition::DisposeProfile(AEGP_ColorProfileP profile) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!profiles_.Forget(profile)) return false;
    delete profile;
    return true;
}

// Must run before the frame is destroyed, since StreamControl follows these pointers. The handles
// themselves stay known, so the plug-in can still dispose of them, and a stream that outlives its
// frame reads the instance's current values instead.
void Composition::ForgetFrame(const FrameContext* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    effects_.ForEach([frame](AEGP_EffectRefH, FrameContext*& of) {
        if (of == frame) of = nullptr;
    });
    streams_.ForEach([frame](AEGP_StreamRefH, StreamInfo& info) {
        if (info.frame == frame) info.frame = nullptr;
    });
}

// ---------------------------------------------------------------- suites
namespace {

// Suite functions that take no effect reference run on behalf of the host
// whose command is running on this thread.
Host* Current() { return Host::Current(); }

// Used for layer flags, where single bits matter: 18 is logged as 0x12.
std::string Hex(A_long v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
}

// ---------------------------------------------------------------- PF Interface
A_Err GetEffectLayer(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH) {
    // This call carries an effect reference, so the host comes from its context and not from the
    // running thread.
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return A_Err_PARAMETER;
    Host& host = *ctx->host;
    // A nonzero result from Enter becomes the call's own result before any argument is looked at,
    // and the output is left untouched. The other suite functions that obtain something follow the
    // same order.
    if (A_Err err = host.Enter("AEGP_GetEffectLayer")) return err;
    if (!layerPH) return A_Err_PARAMETER;
    const A_long id = host.Comp().EffectLayerId();
    AEGP_LayerH layer = host.Comp().HandleOf(id);
    // Reached when the effect layer's id is 0, as no layer can have that id.
    if (!layer) {
        host.Log("AEGP_GetEffectLayer: the effect is in no composition");
        return A_Err_GENERIC;
    }
    *layerPH = layer;
    host.Log("AEGP_GetEffectLayer -> layer " + std::to_string(id));
    return A_Err_NONE;
}

A_Err GetNewEffectForEffect(AEGP_PluginID, PF_ProgPtr effect_ref, AEGP_EffectRefH* effectPH) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return A_Err_PARAMETER;
    Host& host = *ctx->host;
    if (A_Err err = host.Enter("AEGP_GetNewEffectForEffect")) return err;
    // The new reference is tied to the context's frame, so streams opened through it read that
    // frame's snapshot. The plug-in returns it with AEGP_DisposeEffect.
    if (!effectPH) return A_Err_PARAMETER;
    *effectPH = host.Comp().NewEffect(ctx->frame);
    host.Log("AEGP_GetNewEffectForEffect");
    return A_Err_NONE;
}

// ---------------------------------------------------------------- Layer
A_Err GetLayerFlags(AEGP_LayerH layerH, AEGP_LayerFlags* flagsP) {
    // A layer handle is not yet checked at this point, so its host field can't be used to find the
    // host; a thread with no current host gets A_Err_PARAMETER.
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetLayerFlags")) return err;
    // KnownLayer has to pass before layerH is dereferenced for its id on the next line, because
    // the pointer comes from the plug-in.
    if (!flagsP || !host->Comp().KnownLayer(layerH)) return A_Err_PARAMETER;
    auto layer = host->Comp().Find(layerH->layer_id);
    if (!layer) return A_Err_PARAMETER;
    *flagsP = layer->flags;
    host->Log("AEGP_GetLayerFlags " + std::to_string(layer->id) + " -> " + Hex(layer->flags));
    return A_Err_NONE;
}

A_Err GetLayerParentComp(AEGP_LayerH layerH, AEGP_CompH* compPH) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetLayerParentComp")) return err;
    // The host has a single composition, so every known layer gets the same handle whatever its
    // id.
    if (!compPH || !host->Comp().KnownLayer(layerH)) return A_Err_PARAMETER;
    *compPH = host->Comp().CompHandle();
    host->Log("AEGP_GetLayerParentComp " + std::to_string(layerH->layer_id));
    return A_Err_NONE;
}

A_Err GetLayerFromLayerID(AEGP_CompH compH, AEGP_LayerIDVal id, AEGP_LayerH* layerPH) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetLayerFromLayerID")) return err;
    if (!layerPH || !host->Comp().KnownComp(compH)) return A_Err_PARAMETER;
    AEGP_LayerH layer = host->Comp().HandleOf(id);
    // Logged before the result is tested, so that a failed lookup shows in the log too.
    host->Log("AEGP_GetLayerFromLayerID " + std::to_string(id) + (layer ? "" : ": no such layer"));
    if (!layer) return A_Err_PARAMETER;
    *layerPH = layer;
    return A_Err_NONE;
}

// Numeric versions 11 and 13 are two tables of the host's, each with the
// functions the plug-in calls through it in the host's slots.
const AEGP_LayerSuite5 kLayerSuite5 = [] {
    // Value-initialised, so that the slots not assigned below are null.
    AEGP_LayerSuite5 suite{};
    suite.AEGP_GetLayerParentComp = GetLayerParentComp;
    return suite;
}();

const AEGP_LayerSuite7 kLayerSuite7 = [] {
    AEGP_LayerSuite7 suite{};
    suite.AEGP_GetLayerParentComp = GetLayerParentComp;
    suite.AEGP_GetLayerFlags = GetLayerFlags;
    suite.AEGP_GetLayerFromLayerID = GetLayerFromLayerID;
    return suite;
}();

// ---------------------------------------------------------------- Stream
A_Err GetNewEffectStreamByIndex(AEGP_PluginID, AEGP_EffectRefH effectH, PF_ParamIndex index,
                                AEGP_StreamRefH* streamPH) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetNewEffectStreamByIndex")) return err;
    // The effect must be known and the index valid for the instance's parameters before a stream
    // is made for them.
    if (!streamPH || !host->Comp().KnownEffect(effectH)) return A_Err_PARAMETER;
    if (!host->Effect().Valid(index)) return A_Err_PARAMETER;
    AEGP_StreamRefH stream = host->Comp().NewStream(effectH, index);
    // NewStream looks the effect up again and returns null if another thread disposed of it after
    // the check above.
    if (!stream) return A_Err_PARAMETER;
    *streamPH = stream;
    host->Log("AEGP_GetNewEffectStreamByIndex " + std::to_string(index));
    return A_Err_NONE;
}

// Disposing calls release even when the call itself is made to fail: the
// plug-in has no way to retry, and a failure must not turn into a leak.
A_Err DisposeStream(AEGP_StreamRefH streamH) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    const A_Err err = host->Enter("AEGP_DisposeStream");
    const bool known = host->Comp().DisposeStream(streamH);
    if (!known) host->Log("AEGP_DisposeStream: unknown stream");
    // An error from Enter takes precedence over an unknown handle, though the stream has been
    // released by then in either case.
    return err ? err : (known ? A_Err_NONE : A_Err_PARAMETER);
}

// The control a stream reads: the frame's snapshot during a render, else
// the instance's current value.
bool StreamControl(Host& host, AEGP_StreamRefH streamH, Control* control) {
    PF_ParamIndex index = 0;
    // Fails for an unknown stream and fills in the index otherwise. A frame for which the index is
    // not valid is passed over, and the instance is asked instead.
    if (!host.Comp().KnownStream(streamH, &index)) return false;
    FrameContext* frame = host.Comp().FrameOfStream(streamH);
    // An out-of-range index ends as false, which the caller turns into A_Err_PARAMETER, so this
    // exception doesn't travel out through the plug-in's call.
    try {
        *control = frame && frame->Valid(index) ? frame->params.at(index)
                                                : host.Effect().ControlCopy(index);
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

// Version 7 hands out AEGP_StreamValue, version 9 AEGP_StreamValue2: the
// same layout, one implementation for both.
template <typename StreamValue>
A_Err GetNewStreamValue(AEGP_PluginID, AEGP_StreamRefH streamH, AEGP_LTimeMode, const A_Time*,
                        A_Boolean, StreamValue* valueP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetNewStreamValue")) return err;
    Control control;
    if (!valueP || !StreamControl(*host, streamH, &control)) return A_Err_PARAMETER;
    // Built in a local and copied to the plug-in's structure only once the type is known to carry
    // a value, so a failing call leaves that structure as it was. The time arguments are ignored:
    // the answer is the same for any time asked.
    StreamValue value{};
    value.streamH = streamH;
    // Numbers of all kinds travel in one_d: a popup at 3 is read as 3.0, and SetStreamValue rounds
    // it back to 3. Layers use layer_id instead.
    switch (control.def.param_type) {
    case PF_Param_LAYER: value.val.layer_id = control.layer_id; break;
    case PF_Param_FLOAT_SLIDER: value.val.one_d = control.def.u.fs_d.value; break;
    case PF_Param_CHECKBOX: value.val.one_d = control.def.u.bd.value; break;
    case PF_Param_POPUP: value.val.one_d = control.def.u.pd.value; break;
    default:
        // Groups and buttons carry no value.
        host->Log("AEGP_GetNewStreamValue " + std::to_string(streamH->index) + ": no value");
        return A_Err_PARAMETER;
    }
    *valueP = value;
    host->Comp().NoteStreamValue(valueP);
    host->Log("AEGP_GetNewStreamValue " + std::to_string(streamH->index));
    return A_Err_NONE;
}

template <typename StreamValue>
A_Err DisposeStreamValue(StreamValue* valueP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    const A_Err err = host->Enter("AEGP_DisposeStreamValue");
    // Nothing is freed, as the structure is the plug-in's; only the note of its address is
    // dropped. A second disposal of the same value is therefore reported as unknown.
    const bool known = host->Comp().ForgetStreamValue(valueP);
    if (!known) host->Log("AEGP_DisposeStreamValue: not a value the host handed out");
    return err ? err : (known ? A_Err_NONE : A_Err_PARAMETER);
}

template <typename StreamValue>
A_Err SetStreamValue(AEGP_PluginID, AEGP_StreamRefH streamH, StreamValue* valueP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_SetStreamValue")) return err;
    PF_ParamIndex index = 0;
    if (!valueP || !host->Comp().KnownStream(streamH, &index)) return A_Err_PARAMETER;
    if (!host->Effect().Valid(index)) return A_Err_PARAMETER;
    // Writes go to the instance; a frame that is rendering keeps its snapshot.
    EffectInstance& effect = host->Effect();
    // Meaningful only for the numeric controls; the layer case below ignores it and reads
    // layer_id.
    const double v = valueP->val.one_d;
    std::string shown;
    switch (effect.Definition(index).param_type) {
    case PF_Param_FLOAT_SLIDER:
        effect.SetFloat(index, v);
        shown = std::to_string(v);
        break;
    case PF_Param_CHECKBOX:
        // Any nonzero number ticks the box, so 0.5 counts as on.
        effect.SetCheckbox(index, v != 0.0);
        shown = v != 0.0 ? "1" : "0";
        break;
    case PF_Param_POPUP:
        // Rounds to the nearest choice, halves away from zero: 2.4 becomes 2 and 2.5 becomes 3. A
        // plain cast would turn 2.9999 into 2.
        effect.SetPopup(index, static_cast<A_long>(std::lround(v)));
        shown = std::to_string(std::lround(v));
        break;
    case PF_Param_LAYER: {
        const A_long id = valueP->val.layer_id;
        // Id 0 is stored without a lookup; any other id must belong to a layer of this
        // composition, or the control keeps its value.
        if (id != 0 && !host->Comp().HandleOf(id)) return A_Err_PARAMETER;
        effect.SetLayer(index, id);
        shown = "layer " + std::to_string(id);
        break;
    }
    default: return A_Err_PARAMETER;
    }
    host->Log("AEGP_SetStreamValue " + std::to_string(index) + " = " + shown);
    return A_Err_NONE;
}

// The two versions differ only in the table's type and the value structure, so the templates are
// instantiated once for each and the remaining functions are shared.
template <typename StreamSuite, typename StreamValue>
StreamSuite MakeStreamSuite() {
    StreamSuite suite{};
    suite.AEGP_GetNewEffectStreamByIndex = GetNewEffectStreamByIndex;
    suite.AEGP_DisposeStream = DisposeStream;
    suite.AEGP_GetNewStreamValue = GetNewStreamValue<StreamValue>;
    suite.AEGP_DisposeStreamValue = DisposeStreamValue<StreamValue>;
    suite.AEGP_SetStreamValue = SetStreamValue<StreamValue>;
    return suite;
}

const AEGP_StreamSuite2 kStreamSuite2 = MakeStreamSuite<AEGP_StreamSuite2, AEGP_StreamValue>();
const AEGP_StreamSuite4 kStreamSuite4 = MakeStreamSuite<AEGP_StreamSuite4, AEGP_StreamValue2>();

// ---------------------------------------------------------------- Effect
A_Err DisposeEffect(AEGP_EffectRefH effectH) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    const A_Err err = host->Enter("AEGP_DisposeEffect");
    const bool known = host->Comp().DisposeEffect(effectH);
    if (!known) host->Log("AEGP_DisposeEffect: unknown effect");
    return err ? err : (known ? A_Err_NONE : A_Err_PARAMETER);
}

const AEGP_EffectSuite2 kEffectSuite = [] {
    AEGP_EffectSuite2 suite{};
    suite.AEGP_DisposeEffect = DisposeEffect;
    return suite;
}();

// ---------------------------------------------------------------- Color Settings
A_Err GetNewWorkingSpaceColorProfile(AEGP_PluginID, AEGP_CompH compH, AEGP_ColorProfileP* profilePP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetNewWorkingSpaceColorProfile")) return err;
    // Each call makes a new profile, which the plug-in returns with AEGP_DisposeColorProfile;
    // those it keeps are deleted with the composition.
    if (!profilePP || !host->Comp().KnownComp(compH)) return A_Err_PARAMETER;
    *profilePP = host->Comp().NewProfile();
    host->Log("AEGP_GetNewWorkingSpaceColorProfile");
    return A_Err_NONE;
}

A_Err GetColorProfileApproximateGamma(AEGP_ConstColorProfileP profileP, A_FpShort* gammaP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    if (A_Err err = host->Enter("AEGP_GetColorProfileApproximateGamma")) return err;
    // The profile is checked by address before it is read, so a disposed one yields
    // A_Err_PARAMETER.
    if (!gammaP || !host->Comp().KnownProfile(profileP)) return A_Err_PARAMETER;
    *gammaP = profileP->approximate_gamma;
    host->Log("AEGP_GetColorProfileApproximateGamma -> " + std::to_string(*gammaP));
    return A_Err_NONE;
}

A_Err DisposeColorProfile(AEGP_ColorProfileP profileP) {
    Host* host = Current();
    if (!host) return A_Err_PARAMETER;
    const A_Err err = host->Enter("AEGP_DisposeColorProfile");
    // Released whatever Enter returned, as with streams and effects.
    const bool known = host->Comp().DisposeProfile(profileP);
    if (!known) host->Log("AEGP_DisposeColorProfile: unknown profile");
    return err ? err : (known ? A_Err_NONE : A_Err_PARAMETER);
}

const AEGP_ColorSettingsSuite2 kColorSuite = [] {
    AEGP_ColorSettingsSuite2 suite{};
    suite.AEGP_GetNewWorkingSpaceColorProfile = GetNewWorkingSpaceColorProfile;
    suite.AEGP_GetColorProfileApproximateGamma = GetColorProfileApproximateGamma;
    suite.AEGP_DisposeColorProfile = DisposeColorProfile;
    return suite;
}();

const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = [] {
    AEGP_PFInterfaceSuite1 suite{};
    suite.AEGP_GetEffectLayer = GetEffectLayer;
    suite.AEGP_GetNewEffectForEffect = GetNewEffectForEffect;
    return suite;
}();

}  // namespace

// Layer and stream suites are each registered twice under one name, told apart by version. The
// tables are constants with static storage, shared by every host registered here, which is why the
// functions in them look up their host on each call.
void RegisterLayerSuites(Host& host) {
    host.RegisterSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterfaceSuite);
    host.RegisterSuite(kAEGPLayerSuite, kAEGPLayerSuiteVersion5, &kLayerSuite5);
    host.RegisterSuite(kAEGPLayerSuite, kAEGPLayerSuiteVersion7, &kLayerSuite7);
    host.RegisterSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion2, &kStreamSuite2);
    host.RegisterSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion4, &kStreamSuite4);
    host.RegisterSuite(kAEGPEffectSuite, kAEGPEffectSuiteVersion2, &kEffectSuite);
    host.RegisterSuite(kAEGPColorSettingsSuite, kAEGPColorSettingsSuiteVersion2, &kColorSuite);
}

}  // namespace standin
