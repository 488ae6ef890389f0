// The effect instance: the controls the plug-in registered, their current
// values and how the effect controls panel shows them.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/pf_suites.h"
#include "standin/resource_ledger.h"

namespace standin {

class Host;

// One registered control. The host keeps its own copies of the texts the
// definition points at, so nothing depends on the plug-in's memory.
struct Control {
    PF_ParamDef def{};     // as registered, with the current value in `u`
    std::string box_text;  // checkbox nameptr
    std::string choices;   // popup or button namesptr
    bool hidden = false;   // AEGP_DynStreamFlag_HIDDEN
    A_long layer_id = 0;   // layer parameters: the chosen layer, 0 for none
};

// A copy of the control's definition with its texts pointing at the
// control's own strings.
PF_ParamDef DefinitionOf(const Control& control);

class EffectInstance {
public:
    explicit EffectInstance(Host& host);

    // Index 0 is the effect's own input layer, which the host supplies.
    size_t Count() const;
    Control& At(PF_ParamIndex index);
    const Control& At(PF_ParamIndex index) const;
    bool Valid(PF_ParamIndex index) const;
    void Reset();  // back to the input layer alone, before parameter set-up

    // add_param: appends (index -1) or places the definition.
    PF_Err Add(PF_ParamIndex index, const PF_ParamDef& def);

    // A copy of the definition with its texts pointing at the host's copies.
    PF_ParamDef Definition(PF_ParamIndex index) const;
    // Copies taken under the instance's lock, for readers on other threads.
    std::vector<Control> Snapshot() const;
    Control ControlCopy(PF_ParamIndex index) const;  // throws std::out_of_range

    // Current values, as a user would set them in the effect controls.
    void SetFloat(PF_ParamIndex index, double value);
    void SetCheckbox(PF_ParamIndex index, bool on);
    void SetPopup(PF_ParamIndex index, A_long value);
    void SetLayer(PF_ParamIndex index, A_long layer_id);

    // How the effect controls show a control: greyed out and twirly state as
    // PF_UpdateParamUI left them, hidden as its stream's dynamic flag says
    // (initially hidden when registered PF_PUI_INVISIBLE).
    void SetUIFlags(PF_ParamIndex index, PF_ParamUIFlags ui_flags, PF_ParamFlags flags);
    void SetHidden(PF_ParamIndex index, bool hidden);
    bool Hidden(PF_ParamIndex index) const;

    // The params array a command receives: copies of every definition with
    // its current value. The array stays valid until the next call.
    struct ParamArray {
        std::vector<PF_ParamDef> defs;
        std::vector<PF_ParamDef*> ptrs;
        PF_ParamDef** data() { return ptrs.data(); }
    };
    ParamArray MakeParamArray() const;

    // Records handed out by checkout_param and not yet checked in.
    void NoteCheckout(const PF_ParamDef* record);
    bool NoteCheckin(const PF_ParamDef* record);  // false: not checked out

private:
    Host& host_;
    mutable std::mutex mutex_;
    // A deque: elements never move, so the texts definitions point at stay put.
    std::deque<Control> controls_;
    ResourceLedger<const PF_ParamDef*> checked_out_{host_, Resource::ParamCheckout};
};

}  // namespace standin
