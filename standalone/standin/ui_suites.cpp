// The suites that change what the effect controls show and what the user
// sees: parameter UI state, hidden streams, undo groups and the script
// engine behind alerts.
#include <string>

#include "standin/composition.h"
#include "standin/handles.h"
#include "standin/host.h"
#include "standin/instance.h"
#include "standin/modules.h"

namespace standin {

namespace {

std::string Hex(A_long value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    auto u = static_cast<A_u_long>(value);
    do {
        out.insert(out.begin(), digits[u & 0xF]);
        u >>= 4;
    } while (u);
    return "0x" + out;
}

// ---------------------------------------------------------------- PF Param Utils Suite 3
PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* defP) {
    CallContext* ctx = Host::ContextOf(effect_ref);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    if (PF_Err e = host.Enter("PF_UpdateParamUI")) return e;
    if (!defP) return PF_Err_BAD_CALLBACK_PARAM;
    EffectInstance& effect = host.Effect();
    // The input layer belongs to the host; its UI is not the plug-in's to change.
    if (param_index < 1 || !effect.Valid(param_index)) {
        host.Log("PF_UpdateParamUI " + std::to_string(param_index) + ": no such control");
        return PF_Err_INVALID_INDEX;
    }
    const PF_ParamType registered = effect.Definition(param_index).param_type;
    if (defP->param_type != registered) {
        host.Log("PF_UpdateParamUI " + std::to_string(param_index) + ": type " +
                 std::to_string(defP->param_type) + " given for a control of type " +
                 std::to_string(registered));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    effect.SetUIFlags(param_index, defP->ui_flags, defP->flags);
    host.Log("PF_UpdateParamUI " + std::to_string(param_index) + " ui_flags=" + Hex(defP->ui_flags) +
             " flags=" + Hex(defP->flags));
    return PF_Err_NONE;
}

const PF_ParamUtilsSuite3 kParamUtilsSuite3 = [] {
    PF_ParamUtilsSuite3 suite{};
    suite.PF_UpdateParamUI = UpdateParamUI;
    return suite;
}();

// ---------------------------------------------------------------- AEGP Dynamic Stream Suite 2
A_Err SetDynamicStreamFlag(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flag,
                           A_Boolean /*undoableB*/, A_Boolean setB) {
    // The handle is not trusted until the composition knows it.
    Host* host = Host::Current();
    if (!host) return A_Err_PARAMETER;
    if (PF_Err e = host->Enter("AEGP_SetDynamicStreamFlag")) return e;
    PF_ParamIndex index = 0;
    if (!host->Comp().KnownStream(streamH, &index) || !host->Effect().Valid(index)) {
        host->Log("AEGP_SetDynamicStreamFlag: unknown stream");
        return A_Err_PARAMETER;
    }
    // The effect controls have no eyeball or disabled state to show.
    if (one_flag != AEGP_DynStreamFlag_HIDDEN) {
        host->Log("AEGP_SetDynamicStreamFlag " + std::to_string(index) + ": flag " +
                  std::to_string(one_flag) + " not supported");
        return A_Err_PARAMETER;
    }
    host->Effect().SetHidden(index, setB != 0);
    host->Log("AEGP_SetDynamicStreamFlag " + std::to_string(index) + (setB ? " hidden" : " shown"));
    return A_Err_NONE;
}

const AEGP_DynamicStreamSuite2 kDynamicStreamSuite2 = [] {
    AEGP_DynamicStreamSuite2 suite{};
    suite.AEGP_SetDynamicStreamFlag = SetDynamicStreamFlag;
    return suite;
}();

// ---------------------------------------------------------------- AEGP Utility Suite 11 (AEGP_UtilitySuite5)
// The open undo groups are the outstanding Resource::UndoGroup count.
A_Err StartUndoGroup(const A_char* undo_nameZ) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_StartUndoGroup")) return e;
    host->Acquired(Resource::UndoGroup);
    host->Log(std::string("undo group begin") +
              (undo_nameZ ? std::string(" '") + undo_nameZ + "'" : ""));
    return A_Err_NONE;
}

A_Err EndUndoGroup() {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_EndUndoGroup")) return e;
    if (host->Outstanding(Resource::UndoGroup) <= 0) {
        host->Log("undo group end: no group is open");
        return A_Err_GENERIC;
    }
    host->Released(Resource::UndoGroup);
    host->Log("undo group end");
    return A_Err_NONE;
}

// The script engine knows one statement: alert("text"); with the string
// escapes \n, \" and \\. Anything else is refused before anything runs, so a
// script is either shown whole or not at all.
bool ParseAlert(const std::string& script, std::string* text, std::string* why) {
    static const char kOpen[] = "alert(\"";
    static const char kClose[] = "\");";
    size_t begin = 0;
    size_t end = script.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (begin < end && blank(script[begin])) ++begin;
    while (end > begin && blank(script[end - 1])) --end;
    if (script.compare(begin, sizeof kOpen - 1, kOpen) != 0) {
        *why = "only alert(\"...\"); is understood";
        return false;
    }
    std::string out;
    size_t i = begin + sizeof kOpen - 1;
    for (;; ++i) {
        if (i >= end) {
            *why = "unterminated string";
            return false;
        }
        const char c = script[i];
        if (c == '"') break;
        if (c == '\n' || c == '\r') {
            *why = "line break inside a string";
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= end) {
            *why = "unterminated string";
            return false;
        }
        switch (script[i]) {
        case 'n': out += '\n'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: *why = std::string("unknown escape \\") + script[i]; return false;
        }
    }
    if (end - i != sizeof kClose - 1 || script.compare(i, end - i, kClose) != 0) {
        *why = "expected \"); to end the script";
        return false;
    }
    *text = out;
    return true;
}

A_Err ExecuteScript(AEGP_PluginID /*plugin_id*/, const A_char* scriptZ,
                    A_Boolean /*platform_encodingB*/, AEGP_MemHandle* resultPH0,
                    AEGP_MemHandle* error_stringPH0) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (PF_Err e = host->Enter("AEGP_ExecuteScript")) return e;
    // This host hands out no memory handles: a caller asking for the result
    // or the error text gets none.
    if (resultPH0) *resultPH0 = nullptr;
    if (error_stringPH0) *error_stringPH0 = nullptr;
    if (!scriptZ) return A_Err_PARAMETER;
    std::string text;
    std::string why;
    if (!ParseAlert(scriptZ, &text, &why)) {
        host->Log("AEGP_ExecuteScript: refused (" + why + "): " + scriptZ);
        return A_Err_GENERIC;
    }
    host->Log(std::string("AEGP_ExecuteScript: ") + scriptZ);
    host->ShowUser(text);
    return A_Err_NONE;
}

const AEGP_UtilitySuite5 kUtilitySuite5 = [] {
    AEGP_UtilitySuite5 suite{};
    suite.AEGP_StartUndoGroup = StartUndoGroup;
    suite.AEGP_EndUndoGroup = EndUndoGroup;
    suite.AEGP_ExecuteScript = ExecuteScript;
    return suite;
}();

}  // namespace

void RegisterUISuites(Host& host) {
    host.RegisterSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &kParamUtilsSuite3);
    host.RegisterSuite(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion2,
                       &kDynamicStreamSuite2);
    host.RegisterSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion5, &kUtilitySuite5);
}

}  // namespace standin
