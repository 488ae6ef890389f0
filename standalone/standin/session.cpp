/*
 * Sends commands to one effect and applies control changes to it, given as text or as a click.
 * Global set-up records the flags that decide whether later steps also ask for a panel update, so
 * parameter set-up runs it first if needed. A change made by name is looked up, checked for
 * reachability and for a fitting value, stored in the host's effect instance, and then reported to
 * the plug-in if the control is supervised. A refused request throws SessionError before the value
 * is stored; an error from a command comes back as PF_Err.
 */
#include "standin/session.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "standin/composition.h"
#include "standin/control_panel.h"
#include "standin/host.h"
#include "standin/instance.h"
#include "standin/user_text.h"

namespace standin {

namespace {

// A plain decimal number, as a control's number field takes it: strtod
// alone also reads hexadecimal ("0x10", "0x1p3"), "inf" and "nan".
bool ParseNumber(const std::string& text, double* value) {
    // The set holds no letters but e and E, and no white space, which strtod would skip; "1e3"
    // passes and gives 1000.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // "-" converts nothing, "1.5.2" stops at the second point and "1e999" overflows: all three are
    // refused, and `*value` keeps what it held.
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

// Only a reference is kept, so the host must outlive the session.
EffectSession::EffectSession(Host& host) : host_(host) {}

// The parameter array is built anew for each command, so it carries the values stored by then.
// `out` is cleared here, which lets ParamsSetup and Changed use one `out` for two commands in a
// row.
PF_Err EffectSession::Send(PF_Cmd cmd, void* extra, PF_OutData* out) {
    PF_InData in = host_.MakeInData(host_.InstanceContext());
    EffectInstance::ParamArray params = host_.Effect().MakeParamArray();
    *out = PF_OutData{};
    return host_.Send(cmd, &in, out, params.data(), nullptr, extra);
}

PF_Err EffectSession::GlobalSetup() {
    PF_OutData out{};
    const PF_Err err = Send(PF_Cmd_GLOBAL_SETUP, nullptr, &out);
    // Set even when the command failed: ParamsSetup then does not send it again, and the zeroed
    // flags below mean no panel updates are sent.
    global_setup_done_ = true;
    out_flags_ = err ? 0 : out.out_flags;
    out_flags2_ = err ? 0 : out.out_flags2;
    my_version_ = err ? 0 : out.my_version;
    return err;
}

PF_Err EffectSession::ParamsSetup() {
    if (!global_setup_done_) {
        if (PF_Err err = GlobalSetup()) return err;
    }
    host_.Effect().Reset();
    PF_OutData out{};
    if (PF_Err err = Send(PF_Cmd_PARAMS_SETUP, nullptr, &out)) return err;
    // A count that disagrees with the registered controls is only logged; set-up carries on with
    // what was registered.
    if (out.num_params != static_cast<A_long>(host_.Effect().Count())) {
        host_.Log("params setup: num_params " + std::to_string(out.num_params) + " but " +
                  std::to_string(host_.Effect().Count()) + " controls registered");
    }
    if (!(out_flags_ & PF_OutFlag_SEND_UPDATE_PARAMS_UI)) return PF_Err_NONE;
    return Send(PF_Cmd_UPDATE_PARAMS_UI, nullptr, &out);
}

PF_Err EffectSession::About(std::string* text) {
    PF_OutData out{};
    const PF_Err err = Send(PF_Cmd_ABOUT, nullptr, &out);
    // strnlen stops at the end of the array, so a message that fills it without a terminator is
    // still read within bounds. The text is handed over on an error too.
    if (text) *text = std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
    return err;
}

PF_ParamIndex EffectSession::Find(const std::string& name) const {
    const std::string wanted = Lower(Trim(name));
    std::vector<ControlRow> matches;
    std::vector<std::string> visible_labels;
    std::string known;
    for (const ControlRow& row : ReadControls(host_.Effect())) {
        if (row.index == 0 || row.label.empty() || row.type == ControlType::kGroupEnd) continue;
        // Hidden controls are matched before they are skipped: asking for one is then refused as
        // hidden rather than as unknown, while the list of suggestions stays limited to visible
        // labels.
        if (Lower(row.label) == wanted) matches.push_back(row);
        if (row.hidden) continue;
        visible_labels.push_back(row.label);
        known += (known.empty() ? "" : ", ") + row.label;
    }
    if (matches.empty())
        throw SessionError({Refusal::Reason::kUnknownControl, 0, name, "", visible_labels},
                           "no control is called '" + name + "'; the controls are: " + known);
    // A single match is returned even if it is hidden; RequireReachable refuses it later.
    if (matches.size() == 1) return matches[0].index;
    std::vector<PF_ParamIndex> visible;
    std::string indices;
    for (const ControlRow& row : matches) {
        if (!row.hidden) visible.push_back(row.index);
        indices += (indices.empty() ? "" : ", ") + std::to_string(row.index);
    }
    // With matches at indices 3 and 7, and 7 hidden, the answer is 3. With none or several visible
    // the name stays ambiguous, and the message lists the hidden indices as well.
    if (visible.size() == 1) return visible[0];
    throw SessionError({Refusal::Reason::kAmbiguous, 0, name},
                       "'" + name + "' names several controls (indices " + indices + ")");
}

// Supplies the name used in refusals; a control without a label, or an index without a row, reads
// as "control 5".
std::string EffectSession::NameOf(PF_ParamIndex index) const {
    for (const ControlRow& row : ReadControls(host_.Effect())) {
        if (row.index == index)
            return row.label.empty() ? "control " + std::to_string(index) : row.label;
    }
    return "control " + std::to_string(index);
}

// The index is validated first because the later checks look the control up by it. Greyed-out
// controls are refused only for `by_user`, so Set with its default argument can still change them.
void EffectSession::RequireReachable(PF_ParamIndex index, bool by_user) const {
    if (!host_.Effect().Valid(index)) {
        throw SessionError({Refusal::Reason::kNoSuchControl, index, std::to_string(index)},
                           "there is no control " + std::to_string(index));
    }
    if (index == 0)
        throw SessionError({Refusal::Reason::kInputLayer, 0, NameOf(0)},
                           "the effect's input layer is supplied by the host");
    if (host_.Effect().Hidden(index)) {
        throw SessionError({Refusal::Reason::kHidden, index, NameOf(index)},
                           "'" + NameOf(index) + "' is hidden in the effect controls");
    }
    if (by_user && (host_.Effect().Definition(index).ui_flags & PF_PUI_DISABLED)) {
        throw SessionError({Refusal::Reason::kGreyed, index, NameOf(index)},
                           "'" + NameOf(index) + "' is greyed out");
    }
}

PF_Err EffectSession::Set(const std::string& name, const std::string& value) {
    return Set(Find(name), value);
}

PF_Err EffectSession::Set(PF_ParamIndex index, const std::string& value, bool as_user) {
    RequireReachable(index, as_user);
    EffectInstance& effect = host_.Effect();
    // This is a copy, taken before the change. Each case below either stores a value or throws
    // before storing, so a refused value leaves the control as it was.
    const PF_ParamDef def = effect.Definition(index);
    const std::string name = NameOf(index);
    const std::string text = Trim(value);
    const std::string lower = Lower(text);

    switch (def.param_type) {
    case PF_Param_CHECKBOX: {
        if (lower == "on" || lower == "true" || lower == "1") {
            effect.SetCheckbox(index, true);
        } else if (lower == "off" || lower == "false" || lower == "0") {
            effect.SetCheckbox(index, false);
        } else {
            throw SessionError(
                {Refusal::Reason::kBadValue, index, name, value},
                "'" + name + "' takes on, off, true, false, 1 or 0, not '" + value + "'");
        }
        break;
    }
    case PF_Param_POPUP: {
        std::vector<std::string> choices;
        for (const ControlRow& row : ReadControls(effect)) {
            if (row.index == index) choices = row.choices;
        }
        // Choices are numbered from 1, which leaves 0 free to mean that nothing matched.
        const long chosen = ChoiceNumber(choices, text);
        if (chosen == 0) {
            std::string accepted;
            std::vector<std::string> names;
            for (size_t i = 0; i < choices.size(); ++i) {
                // Separators are left out of the list but keep their number: a first choice A, a
                // separator and a choice B are offered as "A (1), B (3)".
                if (IsSeparator(choices[i])) continue;
                names.push_back(choices[i]);
                accepted +=
                    (accepted.empty() ? "" : ", ") + choices[i] + " (" + std::to_string(i + 1) + ")";
            }
            throw SessionError({Refusal::Reason::kBadValue, index, name, value, names},
                               "'" + name + "' takes one of: " + accepted + "; not '" + value + "'");
        }
        effect.SetPopup(index, static_cast<A_long>(chosen));
        break;
    }
    case PF_Param_FLOAT_SLIDER: {
        double number = 0;
        const double lo = def.u.fs_d.valid_min;
        const double hi = def.u.fs_d.valid_max;
        if (!ParseNumber(text, &number) || number < lo || number > hi) {
            // A scratch row lets ValueText write the limits as it writes a slider's value. It is
            // used twice, so the text of the lower limit is taken before the upper one replaces
            // it.
            ControlRow range;
            range.type = ControlType::kSlider;
            range.value = lo;
            const std::string from = ValueText(range);
            range.value = hi;
            throw SessionError({ParseNumber(text, &number) ? Refusal::Reason::kOutOfRange
                                                           : Refusal::Reason::kBadValue,
                                index, name, value},
                               "'" + name + "' takes a number from " + from + " to " +
                                   ValueText(range) + ", not '" + value + "'");
        }
        effect.SetFloat(index, number);
        break;
    }
    case PF_Param_LAYER: {
        // -1 marks a refusal and 0 means no layer. A parsed 0 skips the lookup; any other id must
        // have a handle in the composition.
        long id = -1;
        if (lower == "none")
            id = 0;
        else if (ParseCount(text, &id) && id != 0 && !host_.Comp().HandleOf(static_cast<A_long>(id)))
            id = -1;
        if (id < 0) {
            throw SessionError({Refusal::Reason::kBadValue, index, name, value},
                               "'" + name +
                                   "' takes none or the id of a layer of the composition, not '" +
                                   value + "'");
        }
        effect.SetLayer(index, static_cast<A_long>(id));
        break;
    }
    case PF_Param_BUTTON:
        throw SessionError({Refusal::Reason::kNoValue, index, name, value},
                           "'" + name + "' is a button: click it");
    default:
        throw SessionError({Refusal::Reason::kNoValue, index, name, value},
                           "'" + name + "' is a group row and holds no value");
    }
    // The value is stored by now, so the parameters sent with the notification already contain it.
    return Changed(index);
}

PF_Err EffectSession::Click(const std::string& name) { return Click(Find(name)); }

PF_Err EffectSession::Click(PF_ParamIndex index) {
    RequireReachable(index, true);
    EffectInstance& effect = host_.Effect();
    const PF_ParamDef def = effect.Definition(index);
    if (def.param_type == PF_Param_CHECKBOX) {
        // The new state is the opposite of the one in `def`: a stored 0 becomes true, anything
        // else false. A button stores nothing and goes straight to Changed.
        effect.SetCheckbox(index, def.u.bd.value == 0);
    } else if (def.param_type != PF_Param_BUTTON) {
        throw SessionError(
            {Refusal::Reason::kNotPressable, index, NameOf(index)},
            "'" + NameOf(index) + "' is neither a button nor a checkbox: set its value");
    }
    return Changed(index);
}

PF_Err EffectSession::Changed(PF_ParamIndex index) {
    // An unsupervised control ends here, without a panel update either.
    if (!(host_.Effect().Definition(index).flags & PF_ParamFlag_SUPERVISE)) return PF_Err_NONE;
    PF_OutData out{};
    PF_UserChangedParamExtra extra{index};
    PF_Err err = Send(PF_Cmd_USER_CHANGED_PARAM, &extra, &out);
    // The panel is brought up to date even after a failed reaction: the
    // value the user set stands either way.
    if (out_flags_ & PF_OutFlag_SEND_UPDATE_PARAMS_UI) {
        const PF_Err update_err = Send(PF_Cmd_UPDATE_PARAMS_UI, nullptr, &out);
        // The error of the reaction wins; one from the panel update is returned only if the
        // reaction succeeded.
        if (!err) err = update_err;
    }
    return err;
}

}  // namespace standin
