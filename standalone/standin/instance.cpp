/*
 * Keeps the effect's parameters as a list of controls and answers the plug-in's calls to add,
 * check out and check in a parameter. The callbacks find the host through effect_ref, pass
 * Host::Enter, which may inject a failure, and then work on the host's EffectInstance. Index 0 is
 * the input layer, put there by Reset. Text belongs to the stored control, and definitions handed
 * out point into it. mutex_ guards the list and the check-out record, except in At.
 */
#include "standin/instance.h"

#include <cstring>

#include "standin/host.h"
#include "standin/modules.h"
#include "standin/render_protocol.h"

namespace standin {

EffectInstance::EffectInstance(Host& host) : host_(host) { Reset(); }

void EffectInstance::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.clear();
    // The input layer takes index 0 before anything else, so parameters the plug-in adds start at
    // 1.
    Control input;
    input.def.param_type = PF_Param_LAYER;
    controls_.push_back(input);
}

size_t EffectInstance::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_.size();
}

bool EffectInstance::Valid(PF_ParamIndex index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index >= 0 && static_cast<size_t>(index) < controls_.size();
}

// Takes no lock, so the caller must make sure that no other thread changes the list while the
// reference is in use, and Reset ends its life. A bad index, negative ones included, throws
// std::out_of_range.
Control& EffectInstance::At(PF_ParamIndex index) { return controls_.at(static_cast<size_t>(index)); }

const Control& EffectInstance::At(PF_ParamIndex index) const {
    return controls_.at(static_cast<size_t>(index));
}

PF_Err EffectInstance::Add(PF_ParamIndex index, const PF_ParamDef& def) {
    Control control;
    control.def = def;
    // Text is copied into the control and the stored pointer cleared, so nothing kept here refers
    // to the plug-in's memory after the call. A null pointer leaves the text empty. Unlisted types
    // are refused before the list is touched.
    switch (def.param_type) {
    case PF_Param_CHECKBOX:
        if (def.u.bd.u.nameptr) control.box_text = def.u.bd.u.nameptr;
        control.def.u.bd.u.nameptr = nullptr;
        break;
    case PF_Param_POPUP:
        if (def.u.pd.u.namesptr) control.choices = def.u.pd.u.namesptr;
        control.def.u.pd.u.namesptr = nullptr;
        break;
    case PF_Param_BUTTON:
        if (def.u.button_d.u.namesptr) control.choices = def.u.button_d.u.namesptr;
        control.def.u.button_d.u.namesptr = nullptr;
        break;
    case PF_Param_LAYER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_GROUP_START:
    case PF_Param_GROUP_END: break;
    default: return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    }
    // Forces an end on a name that fills the whole field.
    control.def.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
    // Kept apart from ui_flags, so that SetHidden and SetUIFlags can each change one without the
    // other.
    control.hidden = (def.ui_flags & PF_PUI_INVISIBLE) != 0;

    std::lock_guard<std::mutex> lock(mutex_);
    // With three controls, -1 or 3 appends, 1 and 2 replace, and 0, 4 or -2 are refused. Index 0
    // stays reserved for the input layer.
    if (index == -1 || static_cast<size_t>(index) == controls_.size()) {
        controls_.push_back(std::move(control));
    } else if (index >= 1 && static_cast<size_t>(index) < controls_.size()) {
        controls_[static_cast<size_t>(index)] = std::move(control);
    } else {
        return PF_Err_INVALID_INDEX;
    }
    return PF_Err_NONE;
}

// The copy's text pointers lead into `c`, so `c` must outlive the result and keep its strings
// unchanged. Never pass a temporary whose definition is used later.
PF_ParamDef DefinitionOf(const Control& c) {
    PF_ParamDef def = c.def;
    switch (def.param_type) {
    case PF_Param_CHECKBOX: def.u.bd.u.nameptr = c.box_text.c_str(); break;
    case PF_Param_POPUP: def.u.pd.u.namesptr = c.choices.c_str(); break;
    case PF_Param_BUTTON: def.u.button_d.u.namesptr = c.choices.c_str(); break;
    default: break;
    }
    return def;
}

PF_ParamDef EffectInstance::Definition(PF_ParamIndex index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Built from the stored control, not from a copy, so the text pointers stay usable after the
    // lock is released, until that control is replaced or Reset clears the list.
    return DefinitionOf(controls_.at(static_cast<size_t>(index)));
}

// The copies own their text, so later edits do not reach them. Their defs hold null text pointers,
// as stored by Add; use DefinitionOf to get a complete record.
std::vector<Control> EffectInstance::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<Control>(controls_.begin(), controls_.end());
}

Control EffectInstance::ControlCopy(PF_ParamIndex index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_.at(static_cast<size_t>(index));
}

// Writes its member of the union without looking at param_type, as SetCheckbox and SetPopup do
// with theirs, so the index must name a control of the matching kind. A bad index throws.
void EffectInstance::SetFloat(PF_ParamIndex index, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.at(static_cast<size_t>(index)).def.u.fs_d.value = value;
}

void EffectInstance::SetCheckbox(PF_ParamIndex index, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.at(static_cast<size_t>(index)).def.u.bd.value = on ? 1 : 0;
}

void EffectInstance::SetPopup(PF_ParamIndex index, A_long value) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.at(static_cast<size_t>(index)).def.u.pd.value = value;
}

void EffectInstance::SetLayer(PF_ParamIndex index, A_long layer_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The layer id lives beside the def, not in it, so a definition handed out does not carry it.
    controls_.at(static_cast<size_t>(index)).layer_id = layer_id;
}

void EffectInstance::SetUIFlags(PF_ParamIndex index, PF_ParamUIFlags ui_flags, PF_ParamFlags flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    PF_ParamDef& def = controls_.at(static_cast<size_t>(index)).def;
    // `hidden` keeps its value even when PF_PUI_INVISIBLE changes here.
    def.ui_flags = ui_flags;
    def.flags = flags;
}

void EffectInstance::SetHidden(PF_ParamIndex index, bool hidden) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.at(static_cast<size_t>(index)).hidden = hidden;
}

bool EffectInstance::Hidden(PF_ParamIndex index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_.at(static_cast<size_t>(index)).hidden;
}

EffectInstance::ParamArray EffectInstance::MakeParamArray() const {
    ParamArray array;
    // Count and Definition lock mutex_ themselves, so it must not be held here: std::mutex is not
    // recursive.
    const size_t n = Count();
    array.defs.reserve(n);
    for (size_t i = 0; i < n; ++i) array.defs.push_back(Definition(static_cast<PF_ParamIndex>(i)));
    // Pointers are taken in a second pass, once defs has its final size, because a reallocation
    // would leave earlier ones dangling.
    for (auto& def : array.defs) array.ptrs.push_back(&def);
    return array;
}

void EffectInstance::NoteCheckout(const PF_ParamDef* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The address of the plug-in's record identifies the check-out, not the parameter index, so
    // check-in must pass the same record.
    checked_out_.Note(record);
}

bool EffectInstance::NoteCheckin(const PF_ParamDef* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    return checked_out_.Forget(record);
}

namespace {

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    // Comes before the null test, so a call with bad arguments is counted too, and an injected
    // failure leaves the list unchanged.
    if (PF_Err err = host.Enter("add_param")) return err;
    if (!def) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = host.Effect().Add(index, *def);
    // Logged whether or not Add accepted the parameter, so a refusal shows up with its error code.
    host.Log("add_param " + std::to_string(def->uu.id) + " '" + def->name + "' -> " +
             std::to_string(err));
    return err;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long /*what_time*/,
                     A_long /*time_step*/, A_u_long /*time_scale*/, PF_ParamDef* param) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    if (PF_Err err = host.Enter("checkout_param")) return err;
    if (!param) return PF_Err_BAD_CALLBACK_PARAM;
    // Values do not vary over time in this host: every time gives the current
    // value, or during a render the value the frame began with.
    if (ctx->frame) {
        if (!ctx->frame->Valid(index)) return PF_Err_INVALID_INDEX;
        *param = ctx->frame->Definition(index);
    } else {
        // Checked first because Definition throws on a bad index, while the plug-in expects an
        // error code.
        if (!host.Effect().Valid(index)) return PF_Err_INVALID_INDEX;
        *param = host.Effect().Definition(index);
    }
    // Reached after success alone, so a failed check-out leaves no record. Check-outs made during
    // a render are noted on the instance as well, which lets CheckinParam look in one place.
    host.Effect().NoteCheckout(param);
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    // A failed check-in still ends the check-out: the plug-in does not retry.
    const PF_Err err = host.Enter("checkin_param");
    // With a null record there is nothing to end; an injected error takes precedence over the
    // argument error.
    if (!param) return err ? err : PF_Err_BAD_CALLBACK_PARAM;
    // Handing back a record that was never checked out (its check-out failed)
    // is harmless.
    host.Effect().NoteCheckin(param);
    // Still reports an injected error, although the check-out has ended by now.
    return err;
}

}  // namespace

void RegisterParamCallbacks(Host& host) {
    // Assigns single fields, because `interact` is shared with other modules that fill in their
    // own callbacks.
    host.interact.add_param = AddParam;
    host.interact.checkout_param = CheckoutParam;
    host.interact.checkin_param = CheckinParam;
}

}  // namespace standin
