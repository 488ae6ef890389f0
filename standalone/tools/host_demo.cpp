// Loads the built plug-in module the way a host does and shows what it tells
// a host when it is first applied: its version and flags, its about box and
// the controls it registers.
//
//   host_demo [path/to/Velmora.so]     (default: Velmora.so beside host_demo)
#include <cstdio>
#include <string>

#include "standin/host.h"
#include "standin/instance.h"
#include "standin/plugin_loader.h"

namespace {

// Works on the text of argv0 alone: "build/host_demo" gives "build/Velmora.so". Without a slash,
// or with a null argv0, the result is "./Velmora.so", so the file is then looked for in the
// current directory.
std::string BesideExecutable(const char* argv0, const std::string& file) {
    const std::string self = argv0 ? argv0 : "";
    const size_t slash = self.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + file;
}

const char* TypeName(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float slider";
    case PF_Param_GROUP_START: return "group start";
    case PF_Param_GROUP_END: return "group end";
    case PF_Param_BUTTON: return "button";
    default: return "?";
    }
}

// Both numbers are always passed; a format with a single conversion ignores the second. The format
// must take doubles, and text beyond 63 characters is cut off.
std::string Format(const char* fmt, double a, double b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// The label, or for controls without one the text they carry beside the box
// or on the button.
std::string Label(const standin::Control& c) {
    if (c.def.name[0]) return c.def.name;
    if (c.def.param_type == PF_Param_CHECKBOX && !c.box_text.empty()) return "[" + c.box_text + "]";
    // A button keeps its text in choices, the field that holds the item list for a popup. The
    // brackets set such text apart from a real label.
    if (c.def.param_type == PF_Param_BUTTON && !c.choices.empty()) return "[" + c.choices + "]";
    return "";
}

// Items are separated by '|' and counted from 1. For "A|B|C" and value 2 the loop runs once and
// moves start from 0 to 2, just past the first bar, which yields "B". A value past the last item
// gives "?".
std::string Choice(const std::string& choices, A_long value) {
    size_t start = 0;
    for (A_long i = 1; i < value; ++i) {
        start = choices.find('|', start);
        if (start == std::string::npos) return "?";
        ++start;
    }
    // For the last item find returns npos; the count is then larger than what remains, and substr
    // stops at the end of the string.
    return choices.substr(start, choices.find('|', start) - start);
}

void PrintControls(const standin::EffectInstance& effect) {
    std::printf("%-5s %-22s %-12s %-7s %-18s %-17s %s\n", "index", "label", "type", "disk ID",
                "default", "valid range", "flags");
    for (size_t i = 0; i < effect.Count(); ++i) {
        const standin::Control& c = effect.At(static_cast<PF_ParamIndex>(i));
        const PF_ParamDef& d = c.def;
        std::string dflt = "-", range = "-";
        switch (d.param_type) {
        case PF_Param_FLOAT_SLIDER:
            // The value is printed unscaled: 50 on a percent slider shows as "50.00%".
            dflt = Format(d.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT ? "%.2f%%" : "%.2f",
                          d.u.fs_d.dephault);
            range = Format("%g .. %g", d.u.fs_d.valid_min, d.u.fs_d.valid_max);
            break;
        case PF_Param_CHECKBOX: dflt = d.u.bd.dephault ? "on" : "off"; break;
        case PF_Param_POPUP:
            dflt = std::to_string(d.u.pd.dephault) + " " + Choice(c.choices, d.u.pd.dephault);
            range = "1 .. " + std::to_string(d.u.pd.num_choices);
            break;
        // Index 0 is the layer the effect is applied to, so it has no default to choose and its
        // disk ID is shown as "-".
        case PF_Param_LAYER: dflt = i == 0 ? "(the input)" : "none"; break;
        default: break;
        }
        char flags[32];
        // With ui_flags zero the shorter format leaves the last argument unused. The longest text,
        // two eight-digit numbers, takes 24 characters and fits the buffer.
        std::snprintf(flags, sizeof flags, d.ui_flags ? "0x%X ui 0x%X" : "0x%X", d.flags, d.ui_flags);
        const std::string id = i == 0 ? "-" : std::to_string(d.uu.id);
        std::printf("%-5zu %-22s %-12s %-7s %-18s %-17s %s\n", i, Label(c).c_str(),
                    TypeName(d.param_type), id.c_str(), dflt.c_str(), range.c_str(), flags);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : BesideExecutable(argv[0], "Velmora.so");
    // Declared before the host and so destroyed after it, because the host is given an entry point
    // that belongs to this module.
    standin::PluginModule module;
    std::string error;
    if (!module.Open(path, &error)) {
        std::fprintf(stderr, "host_demo: %s\n", error.c_str());
        return 1;
    }
    standin::Host host;
    host.SetEntryPoint(module.Entry());
    std::printf("loaded %s\n\n", path.c_str());

    PF_InData in = host.MakeInData(nullptr);
    PF_OutData out{};
    // Global set-up must come before the other commands, as in a real host. Any nonzero result
    // ends the run.
    if (PF_Err err = host.Send(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "host_demo: global set-up failed with %d\n", err);
        return 1;
    }
    std::printf("global set-up: my_version 0x%08X  out_flags 0x%08X  out_flags2 0x%08X\n\n",
                out.my_version, static_cast<unsigned>(out.out_flags),
                static_cast<unsigned>(out.out_flags2));

    // Cleared so that nothing left by the previous command can be taken for this one's answer.
    out = PF_OutData{};
    in = host.MakeInData(nullptr);
    if (PF_Err err = host.Send(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "host_demo: about box failed with %d\n", err);
        return 1;
    }
    std::string about = out.return_msg;
    for (char& ch : about) {
        // Left as it is, a carriage return would send a terminal back to the start of the line and
        // overprint the text.
        if (ch == '\r') ch = '\n';  // the host's line break in dialogs
    }
    std::printf("about box:\n%s\n\n", about.c_str());

    out = PF_OutData{};
    in = host.MakeInData(nullptr);
    // The controls registered during this command are read back through host.Effect(), so the
    // table can only be printed after it succeeds.
    if (PF_Err err = host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "host_demo: parameter set-up failed with %d\n", err);
        return 1;
    }
    std::printf("parameter set-up: num_params %d\n", out.num_params);
    PrintControls(host.Effect());

    // Asked last, once all three commands have run; any text here turns the exit code into 1 even
    // though the listing was printed.
    const std::string leaks = host.Leaks();
    if (!leaks.empty()) {
        std::fprintf(stderr, "host_demo: the plug-in kept host resources: %s\n", leaks.c_str());
        return 1;
    }
    return 0;
}
