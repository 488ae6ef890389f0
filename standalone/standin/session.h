// One effect instance driven as the host drives it: set-up, the about box,
// and a user changing controls in the effect controls panel.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/pf_types.h"

namespace standin {

class Host;

// Why the session refuses a request, for its callers to say in their own
// terms.
struct Refusal {
    enum class Reason {
        kUnknownControl,  // no control is called `name`; `candidates`: the visible labels
        kAmbiguous,       // several controls are called `name`
        kNoSuchControl,   // no control has the index
        kInputLayer,      // the effect's input, which the host supplies
        kHidden,
        kGreyed,
        kBadValue,      // not a value of the control's kind; a popup's `candidates`: its choices
        kOutOfRange,    // a slider's number outside its valid range
        kNoValue,       // a button or a group row, which holds no value
        kNotPressable,  // neither a button nor a checkbox
    };
    Reason reason;
    PF_ParamIndex index = 0;  // the control's, once one is found
    std::string name;         // the control's label, or the name asked for
    // Empty where the refusal has none; initialised here so that a refusal
    // can leave them out of its braces.
    std::string value = {};  // the value refused, as given
    std::vector<std::string> candidates = {};
};

// A request the session refuses before anything is sent: an unknown
// control, a value the control does not accept, a control the user cannot
// reach. The message says what would be accepted, in the host's words.
class SessionError : public std::runtime_error {
public:
    SessionError(Refusal refusal, const std::string& message)
        : std::runtime_error(message), refusal_(std::move(refusal)) {}
    const Refusal& Why() const { return refusal_; }

private:
    Refusal refusal_;
};

class EffectSession {
public:
    explicit EffectSession(Host& host);

    // PF_Cmd_GLOBAL_SETUP; the flags the plug-in declares steer what the
    // session sends later.
    PF_Err GlobalSetup();
    // Registers the controls afresh (after global set-up, sent first if it
    // has not been), then brings the panel up to date as a host does when
    // the effect is applied.
    PF_Err ParamsSetup();
    // The about box; `text` receives what the plug-in wrote.
    PF_Err About(std::string* text);

    // The control called `name`: its label, case-insensitively, or for a
    // control with an empty label the text beside its box or on its button.
    // A name several controls share picks the one the user can see.
    PF_ParamIndex Find(const std::string& name) const;

    // Sets a control from text as the command line gives it: a popup takes
    // a choice's name or its number (not a separator), a checkbox
    // on/off/true/false/1/0, a slider a number inside its valid range, a
    // layer "none" or the id of a layer of the composition. Then, when the
    // control is supervised, the plug-in hears of the change and the panel
    // is updated, as the flags declare.
    // `as_user`: as a user changes it in the effect controls, where a
    // greyed-out control cannot be changed either.
    PF_Err Set(const std::string& name, const std::string& value);
    PF_Err Set(PF_ParamIndex index, const std::string& value, bool as_user = false);
    // A user pressing a button or a checkbox (which toggles it).
    PF_Err Click(const std::string& name);
    PF_Err Click(PF_ParamIndex index);

    A_long OutFlags() const { return out_flags_; }
    A_long OutFlags2() const { return out_flags2_; }
    // The version word global set-up wrote (0 before it succeeded).
    A_u_long MyVersion() const { return my_version_; }

    // One command outside a render as the host sends it, with the instance's
    // current values; `out` receives what the plug-in wrote.
    PF_Err Send(PF_Cmd cmd, void* extra, PF_OutData* out);

private:
    // What follows a user's change of the control at `index`.
    PF_Err Changed(PF_ParamIndex index);
    std::string NameOf(PF_ParamIndex index) const;
    void RequireReachable(PF_ParamIndex index, bool by_user) const;

    Host& host_;
    bool global_setup_done_ = false;
    A_long out_flags_ = 0;
    A_long out_flags2_ = 0;
    A_u_long my_version_ = 0;
};

}  // namespace standin
