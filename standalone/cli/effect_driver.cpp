#include "effect_driver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <sstream>

#include "cli_error.h"
#include "composition.h"
#include "host.h"
#include "instance.h"
#include "iterate.h"
#include "plugin_loader.h"
#include "render_protocol.h"

namespace velmora_cli {

namespace {

// The IDs this driver gives its own layers. They start at 1 because 0 is the value a layer control
// holds for "none".
constexpr A_long kForegroundLayer = 1;
constexpr A_long kBackgroundLayer = 2;
// Positions in the plug-in's parameter list, not disk IDs: a control added ahead of one of these
// moves it, and the number here has to follow.
constexpr PF_ParamIndex kBackgroundLayerParam = 6;
constexpr PF_ParamIndex kViewParam = 23;

// ---------------------------------------------------------------- pass counting
// The pixel operations the plug-in asks of the host, in frames' worth of
// pixels. The suites are C tables, so the counters are process-wide; only
// one host counts at a time (bench).
std::atomic<long long> g_pixels_touched{0};
std::atomic<long> g_generic_calls{0};
// The host's own tables, saved by InstallCounters so that the counting functions can pass calls
// on. Those functions use them without a null test, which holds because a counting table is
// registered only when its original was found.
const PF_iterateFloatSuite1* g_float_suite = nullptr;
const AEGP_IterateSuite1* g_generic_suite = nullptr;
const PF_WorldTransformSuite1* g_transfer_suite = nullptr;
PF_UtilCallbacks g_utils{};

// A null rectangle stands for the whole world, and an empty or inverted one counts as 0. The cast
// comes before the multiplication so that large areas are computed in 64 bits. Left 10, right 110,
// top 0, bottom 50 gives 100 * 50 = 5000.
long long RectPixels(const PF_Rect* r, const PF_EffectWorld* w) {
    if (r) return (long long)std::max(0, r->right - r->left) * std::max(0, r->bottom - r->top);
    return w ? (long long)w->width * w->height : 0;
}

// Counts the area asked for, measured on the destination when no area is given, before the call is
// passed on; a call that fails is therefore counted as well.
PF_Err CountedIterate(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                      PF_EffectWorld* dst) {
    g_pixels_touched += RectPixels(area, dst);
    return g_float_suite->iterate(in_data, base, final_, src, area, refcon, fn, dst);
}

// This call carries no rectangle or world to measure, so it is counted by the call, and
// RenderViews adds the number of calls straight to the passes.
A_Err CountedGeneric(A_long iterations, void* refcon, AEGP_IterateGenericFunc fn) {
    ++g_generic_calls;  // a row or column pass over a whole buffer
    return g_generic_suite->AEGP_IterateGeneric(iterations, refcon, fn);
}

// Passed on uncounted, since asking for the thread number touches no pixels; it is here because
// the replacement table must fill this slot too.
A_Err CountedThreads(A_long* n) { return g_generic_suite->AEGP_GetNumThreads(n); }

// The rectangle is given in the source's coordinates, so a null one is measured on src rather than
// on dst.
PF_Err CountedTransfer(PF_ProgPtr ref, PF_Quality q, PF_ModeFlags m, PF_Field f, const PF_Rect* r,
                       const PF_EffectWorld* src, const PF_CompositeMode* mode,
                       const PF_MaskWorld* mask, A_long x, A_long y, PF_EffectWorld* dst) {
    g_pixels_touched += RectPixels(r, src);
    return g_transfer_suite->transfer_rect(ref, q, m, f, r, src, mode, mask, x, y, dst);
}

PF_Err CountedCopy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* sr,
                   PF_Rect* dr) {
    g_pixels_touched += RectPixels(sr, src);
    return g_utils.copy(ref, src, dst, sr, dr);
}

PF_Err CountedFill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* r, PF_EffectWorld* w) {
    g_pixels_touched += RectPixels(r, w);
    return g_utils.fill(ref, color, r, w);
}

// These replace whole suites, so the functions must stand in the order of the suite's members.
// They live as long as the process because the host is handed their addresses.
const PF_iterateFloatSuite1 kCountedFloat = {CountedIterate};
const AEGP_IterateSuite1 kCountedGeneric = {CountedThreads, CountedGeneric};
const PF_WorldTransformSuite1 kCountedTransfer = {CountedTransfer};

// Fetches a suite's table as the host offers it at this moment, or null if it has none; a missing
// suite is then left missing instead of being replaced by a wrapper with nothing behind it.
template <typename Table>
const Table* Original(standin::Host& host, const char* name, A_long version) {
    const void* table = nullptr;
    if (host.AcquireSuite(name, version, &table) != kSPNoError || !table) return nullptr;
    host.ReleaseSuite(name, version);  // the table itself outlives the reference
    return static_cast<const Table*>(table);
}

// The originals must be fetched before the counting tables are registered. Fetched afterwards, the
// saved pointer would be the counting table itself and its functions would call themselves without
// end.
void InstallCounters(standin::Host& host) {
    g_float_suite = Original<PF_iterateFloatSuite1>(host, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1);
    g_generic_suite = Original<AEGP_IterateSuite1>(host, kAEGPIterateSuite, kAEGPIterateSuiteVersion1);
    g_transfer_suite =
        Original<PF_WorldTransformSuite1>(host, kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1);
    if (g_float_suite)
        host.RegisterSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kCountedFloat);
    if (g_generic_suite)
        host.RegisterSuite(kAEGPIterateSuite, kAEGPIterateSuiteVersion1, &kCountedGeneric);
    if (g_transfer_suite)
        host.RegisterSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &kCountedTransfer);
    PF_UtilCallbacks* utils = host.UtilCallbacks();
    // Copied by value before the two entries are replaced, because the counting functions forward
    // through this copy.
    g_utils = *utils;
    if (g_utils.copy) utils->copy = CountedCopy;
    if (g_utils.fill) utils->fill = CountedFill;
}

// ---------------------------------------------------------------- controls
std::string Lower(std::string s) {
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Text of nothing but white space ends with both positions equal and gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Popup entries are stored in one string with bars between them. An empty entry in the middle is
// kept, so positions still match popup values: "A||B" gives three items and B is choice 3. An
// empty string gives none.
std::vector<std::string> SplitChoices(const std::string& names) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(names);
    while (std::getline(in, item, '|')) out.push_back(item);
    return out;
}

// These words go into both the table and the JSON, so changing one changes what readers of that
// output have to match.
const char* TypeName(PF_ParamType t) {
    switch (t) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FLOAT_SLIDER: return "slider";
        case PF_Param_GROUP_START: return "group_start";
        case PF_Param_GROUP_END: return "group_end";
        case PF_Param_BUTTON: return "button";
        default: return "other";
    }
}

// The name a user knows a control by: its label, or for an unlabelled
// checkbox or button the text beside the box or on the button.
std::string LabelOf(const standin::Control& c) {
    std::string label = c.def.name;
    if (label.empty() && c.def.param_type == PF_Param_CHECKBOX) label = c.box_text;
    // A button keeps its text in the choices string, the same field a popup uses for its entries.
    if (label.empty() && c.def.param_type == PF_Param_BUTTON) label = c.choices;
    return label;
}

// Ten significant digits without trailing zeros, so 0.5 prints as "0.5" and 100 as "100".
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

// ---------------------------------------------------------------- state
struct EffectDriver::State {
    DriverSettings settings;
    // Declared before the hosts so that it is destroyed after them: they hold an entry point into
    // this module.
    standin::PluginModule module;
    std::vector<std::unique_ptr<standin::Host>> hosts;  // one per job
    // What the plug-in answered to global set-up; Changed reads it to decide whether a UI update
    // follows.
    A_long out_flags = 0;
    std::atomic<bool> capturing{false};  // Click collects what is shown itself

    std::mutex pool_mutex;
    std::condition_variable pool_cv;
    // Hosts not rendering at the moment, guarded by pool_mutex. The pointers do not own anything;
    // hosts does.
    std::vector<standin::Host*> idle;
    // Atomic because renders on several threads may store it while another thread reads it.
    std::atomic<long> last_passes{0};

    standin::Host& Main() { return *hosts.front(); }

    // Sends one command outside rendering, with the parameter array built afresh from the host's
    // current control values. About and the two set-up commands go without parameters, as they do
    // not depend on any having been registered. A caller that does not need the plug-in's answer
    // leaves out_data null and a local one takes it.
    PF_Err Command(standin::Host& host, PF_Cmd cmd, void* extra, PF_OutData* out_data = nullptr) {
        PF_InData in = host.MakeInData(host.InstanceContext());
        PF_OutData local{};
        PF_OutData* out = out_data ? out_data : &local;
        standin::EffectInstance::ParamArray params = host.Effect().MakeParamArray();
        const bool with_params = cmd != PF_Cmd_ABOUT && cmd != PF_Cmd_GLOBAL_SETUP &&
                                 cmd != PF_Cmd_PARAMS_SETUP;
        return host.Send(cmd, &in, out, with_params ? params.data() : nullptr, nullptr, extra);
    }

    void Check(PF_Err err, const std::string& what) {
        if (err) throw CliError(what, "the plug-in returned " + HostErrorText(err));
    }

    // What a host sends after the user changed a control, as its flags ask.
    void Changed(standin::Host& host, PF_ParamIndex index, const std::string& what) {
        const standin::Control& c = host.Effect().At(index);
        // Only supervised controls report a change; for the others the stored value is enough and
        // the next command carries it.
        if (!(c.def.flags & PF_ParamFlag_SUPERVISE)) return;
        PF_UserChangedParamExtra extra{index};
        Check(Command(host, PF_Cmd_USER_CHANGED_PARAM, &extra), what);
        if (out_flags & PF_OutFlag_SEND_UPDATE_PARAMS_UI)
            Check(Command(host, PF_Cmd_UPDATE_PARAMS_UI, nullptr), what);
    }

    // Finds a control by label, ignoring case and the blanks around the wanted text, so " wrap
    // width " finds "Wrap Width". Index 0, the effect's input layer, is skipped. The first host
    // can answer for the rest because they went through the same set-up and share its indices.
    PF_ParamIndex Find(const std::string& label, bool for_click) {
        standin::EffectInstance& fx = Main().Effect();
        const std::string wanted = Lower(Trim(label));
        PF_ParamIndex group = -1;
        for (PF_ParamIndex i = 1; i < PF_ParamIndex(fx.Count()); ++i) {
            const standin::Control& c = fx.At(i);
            if (c.def.param_type == PF_Param_GROUP_END || Lower(LabelOf(c)) != wanted) continue;
            if (c.def.param_type == PF_Param_GROUP_START) {
                if (group < 0) group = i;
                continue;  // a control of the same name wins (the version group and button)
            }
            // The type is not checked here: a button found for --set is refused by SetOn, which
            // names the click command instead, and a slider found for click is refused by Click.
            return i;
        }
        const char* what = for_click ? "click" : "--set";
        if (group >= 0) throw UsageError(what, "'" + Trim(label) + "' is a group, not a control");
        // The list offers what the action can work on: buttons and checkboxes for click, anything
        // but buttons and groups for --set.
        std::string accepted;
        for (PF_ParamIndex i = 1; i < PF_ParamIndex(fx.Count()); ++i) {
            const standin::Control& c = fx.At(i);
            const PF_ParamType t = c.def.param_type;
            if (t == PF_Param_GROUP_START || t == PF_Param_GROUP_END) continue;
            if (for_click && t != PF_Param_BUTTON && t != PF_Param_CHECKBOX) continue;
            if (!for_click && t == PF_Param_BUTTON) continue;
            accepted += (accepted.empty() ? "" : ", ") + LabelOf(c);
        }
        throw UsageError(what, "no control '" + Trim(label) + "'; accepted: " + accepted);
    }

    // Reads the text according to the control's type, stores the value in one host and then tells
    // the plug-in. Text that is not accepted throws before anything is stored, so a bad value in
    // Set stops at the first host with the hosts still alike.
    void SetOn(standin::Host& host, PF_ParamIndex index, const std::string& label,
               const std::string& value_text) {
        standin::EffectInstance& fx = host.Effect();
        const standin::Control& c = fx.At(index);
        const std::string value = Trim(value_text), lv = Lower(value);
        const std::string what = "--set " + LabelOf(c);
        switch (c.def.param_type) {
            case PF_Param_CHECKBOX: {
                bool on;
                if (lv == "on" || lv == "true" || lv == "1") on = true;
                else if (lv == "off" || lv == "false" || lv == "0") on = false;
                else throw UsageError(what, "'" + value + "' is not accepted; accepted: on, off, true, false, 1, 0");
                fx.SetCheckbox(index, on);
                break;
            }
            case PF_Param_POPUP: {
                const std::vector<std::string> choices = SplitChoices(c.choices);
                A_long chosen = 0;
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                // Text that is a number throughout is taken as a position counted from 1, anything
                // else as a name. With choices "A|(-|B", "3" and "b" both choose B, while "2" is
                // refused because "(-" is a separator. The empty test is needed because strtol
                // stops at the end of an empty string as well.
                if (!value.empty() && end && *end == '\0') {
                    if (n >= 1 && n <= long(choices.size()) && choices[size_t(n - 1)] != "(-") chosen = A_long(n);
                } else {
                    for (size_t k = 0; k < choices.size(); ++k)
                        if (choices[k] != "(-" && Lower(choices[k]) == lv) chosen = A_long(k + 1);
                }
                // Zero can mean "nothing matched" because popup values start at 1.
                if (!chosen) {
                    std::string accepted;
                    for (size_t k = 0; k < choices.size(); ++k)
                        if (choices[k] != "(-")
                            accepted += (accepted.empty() ? "" : ", ") + choices[k] + " (" + std::to_string(k + 1) + ")";
                    throw UsageError(what, "'" + value + "' is not a choice; accepted: " + accepted);
                }
                fx.SetPopup(index, chosen);
                break;
            }
            case PF_Param_FLOAT_SLIDER: {
                char* end = nullptr;
                const double v = std::strtod(value.c_str(), &end);
                const double lo = c.def.u.fs_d.valid_min, hi = c.def.u.fs_d.valid_max;
                const std::string range = "a number from " + Number(lo) + " to " + Number(hi);
                // Trailing text such as the "px" in "12px" is refused. So are "inf" and "nan",
                // which strtod accepts; a NaN would otherwise slip through the range test below,
                // where both comparisons are false.
                if (value.empty() || !end || *end != '\0' || !std::isfinite(v))
                    throw UsageError(what, "'" + value + "' is not a number; accepted: " + range);
                // The limits are the valid ones, both included, not the narrower span a slider may
                // show.
                if (v < lo || v > hi)
                    throw UsageError(what, value + " is out of range; accepted: " + range);
                fx.SetFloat(index, v);
                break;
            }
            case PF_Param_LAYER: {
                // Starts at -1 because 0 is a proper answer, "none". "Background" is accepted only
                // if the composition was given that layer.
                A_long id = -1;
                if (lv == "none" || lv == "0") id = 0;
                else if (lv == "foreground" && host.Comp().Find(kForegroundLayer)) id = kForegroundLayer;
                else if (lv == "background" && host.Comp().Find(kBackgroundLayer)) id = kBackgroundLayer;
                if (id < 0) {
                    const std::string names = host.Comp().Find(kBackgroundLayer) ? "none, Foreground, Background"
                                                                                 : "none, Foreground";
                    throw UsageError(what, "'" + value + "' is not a layer; accepted: " + names);
                }
                fx.SetLayer(index, id);
                break;
            }
            case PF_Param_BUTTON:
                throw UsageError(what, "is a button; press it with: velmora click \"" + LabelOf(c) + "\"");
            default:
                throw UsageError(what, "cannot be set");
        }
        (void)label;
        // Comes after the value is stored, since Command builds the parameters from the stored
        // values and the plug-in would otherwise be told of a change it cannot see.
        Changed(host, index, what);
    }
};

EffectDriver::EffectDriver(const DriverSettings& settings) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.settings = settings;
    std::string why;
    if (!s.module.Open(settings.plugin_path, &why)) throw CliError(settings.plugin_path, why);

    // At least one host is made even for 0 jobs, because Main and the listings take the first one
    // without asking.
    const int jobs = std::max(1, settings.jobs);
    for (int j = 0; j < jobs; ++j) {
        auto host = std::make_unique<standin::Host>();
        standin::Host& h = *host;
        h.SetEntryPoint(s.module.Entry());
        h.Iterate().SetThreads(settings.threads);
        if (settings.on_progress) h.Iterate().on_progress = settings.on_progress;
        if (settings.on_show_user)
            h.on_show_user = [&s](const std::string& text) {
                if (!s.capturing.load()) s.settings.on_show_user(text);
            };
        // Limited to the first host because the saved originals are globals with room for one set.
        if (settings.count_passes && j == 0) InstallCounters(h);

        // The composition: the effect's layer, and the background beside it.
        standin::Composition& comp = h.Comp();
        comp.SetWorkingGamma(A_FpShort(settings.scene_gamma));
        const AEGP_LayerFlags collapse = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_COLLAPSE;
        // A 1 x 1 image holds the layer's place until RenderViews or SetBackground supplies the
        // real pixels.
        comp.AddLayer(kForegroundLayer, "Foreground", Image(1, 1), 0, 0,
                      settings.foreground_collapse ? collapse : AEGP_LayerFlag_VIDEO_ACTIVE);
        if (settings.background)
            comp.AddLayer(kBackgroundLayer, "Background", Image(1, 1), settings.background_x,
                          settings.background_y,
                          settings.background_collapse ? collapse : AEGP_LayerFlag_VIDEO_ACTIVE);
        comp.SetEffectLayer(kForegroundLayer);

        // What a host does when the effect is applied: global set-up,
        // parameter set-up, then the effect controls are shown.
        PF_OutData out{};
        s.Check(s.Command(h, PF_Cmd_GLOBAL_SETUP, nullptr, &out), "global set-up");
        s.out_flags = out.out_flags;
        // Without applying the effect, global set-up is all that is sent, and one host is enough
        // whatever the number of jobs. It has no controls set up, but About can be asked.
        if (!settings.apply) {
            s.hosts.push_back(std::move(host));
            break;
        }
        h.Effect().Reset();
        s.Check(s.Command(h, PF_Cmd_PARAMS_SETUP, nullptr), "parameter set-up");
        s.Check(s.Command(h, PF_Cmd_UPDATE_PARAMS_UI, nullptr), "UI update");
        if (settings.background) {
            // The user picks the background layer in the effect controls.
            h.Effect().SetLayer(kBackgroundLayerParam, kBackgroundLayer);
            // The plug-in is told as if a user had picked the layer, so that it can react before
            // the first frame.
            s.Changed(h, kBackgroundLayerParam, "Background Layer");
        }
        s.hosts.push_back(std::move(host));
    }
    // Filled once the hosts are complete, so the pool holds only hosts that passed set-up.
    for (auto& h : s.hosts) s.idle.push_back(h.get());
}

// With VELMORA_DEBUG_LOG set, even to nothing, the first host's log goes to stderr before the
// hosts are destroyed.
EffectDriver::~EffectDriver() { if (getenv("VELMORA_DEBUG_LOG")) for (auto& l : state_->Main().LogLines()) fprintf(stderr, "LOG %s\n", l.c_str()); }

void EffectDriver::Set(const std::string& assignment) {
    // Split at the first equals sign, so a value may contain more of them but a label may not:
    // "A=b=c" sets A to "b=c".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        throw UsageError("--set", "expected LABEL=VALUE, got '" + assignment + "'");
    const std::string label = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const PF_ParamIndex index = state_->Find(label, false);
    // Applied to each host because a frame may be rendered by whichever is idle.
    for (auto& h : state_->hosts) state_->SetOn(*h, index, label, value);
}

// Presses a button or flips a checkbox and returns the messages the plug-in showed meanwhile.
std::vector<std::string> EffectDriver::Click(const std::string& label) {
    State& s = *state_;
    const PF_ParamIndex index = s.Find(label, true);
    standin::Host& h = s.Main();
    const standin::Control& c = h.Effect().At(index);
    if (c.def.param_type != PF_Param_BUTTON && c.def.param_type != PF_Param_CHECKBOX)
        throw UsageError("click", "'" + LabelOf(c) + "' is not a button or checkbox");
    // The host's list of messages goes on growing, so its length is noted first and the new tail
    // returned: with 2 before and 3 after, the result is the third alone.
    const size_t before = h.ShownToUser().size();
    s.capturing = true;
    try {
        // A checkbox is flipped before the plug-in hears of it; a button has no value to change,
        // so the notice itself is the press.
        if (c.def.param_type == PF_Param_CHECKBOX) h.Effect().SetCheckbox(index, c.def.u.bd.value == 0);
        s.Changed(h, index, "click " + LabelOf(c));
    } catch (...) {
        s.capturing = false;
        throw;
    }
    s.capturing = false;
    const std::vector<std::string> shown = h.ShownToUser();
    return std::vector<std::string>(shown.begin() + long(std::min(before, shown.size())), shown.end());
}

std::string EffectDriver::About() {
    State& s = *state_;
    PF_OutData out{};
    s.capturing = true;
    const PF_Err err = s.Command(s.Main(), PF_Cmd_ABOUT, nullptr, &out);
    s.capturing = false;
    // Checked only after capturing is switched off, so that an error thrown here does not leave
    // later messages held back.
    s.Check(err, "about");
    // The length is bounded by the buffer, so a message that fills it without a closing zero is
    // still read within its bounds.
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

// Lists the first host's controls for reading, indented by group. Hidden and greyed ones are
// included and marked in the last column.
std::string EffectDriver::ControlsTable() const {
    const standin::EffectInstance& fx = state_->hosts.front()->Effect();
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%-5s %-24s %-12s %-16s %s\n", "index", "label", "type", "value", "state");
    out << line;
    int depth = 0;
    for (PF_ParamIndex i = 1; i < PF_ParamIndex(fx.Count()); ++i) {
        const standin::Control& c = fx.At(i);
        const PF_ParamDef& d = c.def;
        if (d.param_type == PF_Param_GROUP_END) {
            depth = std::max(0, depth - 1);
            continue;
        }
        std::string value;
        switch (d.param_type) {
            case PF_Param_CHECKBOX: value = d.u.bd.value ? "on" : "off"; break;
            case PF_Param_POPUP: {
                const std::vector<std::string> ch = SplitChoices(c.choices);
                const A_long v = d.u.pd.value;
                // Popup values count from 1, so value 2 shows the second entry; a value outside
                // the list is shown as its number.
                value = v >= 1 && v <= A_long(ch.size()) ? ch[size_t(v - 1)] : std::to_string(v);
                break;
            }
            case PF_Param_FLOAT_SLIDER: value = Number(d.u.fs_d.value); break;
            case PF_Param_LAYER: value = c.layer_id == kBackgroundLayer ? "Background"
                                       : c.layer_id == kForegroundLayer ? "Foreground" : "none"; break;
            default: break;
        }
        std::string state;
        if (c.hidden) state += "hidden ";
        if (d.ui_flags & PF_PUI_DISABLED) state += "greyed ";
        if (d.param_type == PF_Param_GROUP_START && (d.flags & PF_ParamFlag_START_COLLAPSED)) state += "collapsed ";
        const std::string label = std::string(size_t(depth) * 2, ' ') + LabelOf(c);
        std::snprintf(line, sizeof line, "%-5d %-24s %-12s %-16s %s\n", int(i), label.c_str(),
                      TypeName(d.param_type), value.c_str(), Trim(state).c_str());
        out << line;
        // Raised after the row is written, so the group's own line stays at the outer level and
        // its members move in by two blanks.
        if (d.param_type == PF_Param_GROUP_START) ++depth;
    }
    return out.str();
}

// Writes the same controls for programs. An object has the same keys whatever the control's type,
// with null where a key does not apply. Popups and layers are given as their stored numbers, not
// as the names the table shows.
std::string EffectDriver::ControlsJson() const {
    const standin::EffectInstance& fx = state_->hosts.front()->Effect();
    std::ostringstream out;
    out << "[\n";
    std::vector<std::string> groups;
    bool first = true;
    for (PF_ParamIndex i = 1; i < PF_ParamIndex(fx.Count()); ++i) {
        const standin::Control& c = fx.At(i);
        const PF_ParamDef& d = c.def;
        const PF_ParamType t = d.param_type;
        // Popped before the row is written, and a group start is pushed after its own row, so both
        // ends of a group name the group around them, or null at the top level.
        if (t == PF_Param_GROUP_END && !groups.empty()) groups.pop_back();
        const std::string null = "null";
        std::string value = null, dephault = null, vmin = null, vmax = null, smin = null, smax = null,
                    choices = null;
        switch (t) {
            case PF_Param_CHECKBOX:
                value = d.u.bd.value ? "true" : "false";
                dephault = d.u.bd.dephault ? "true" : "false";
                break;
            case PF_Param_POPUP: {
                value = std::to_string(d.u.pd.value);
                dephault = std::to_string(d.u.pd.dephault);
                choices = "[";
                const std::vector<std::string> ch = SplitChoices(c.choices);
                for (size_t k = 0; k < ch.size(); ++k) choices += (k ? "," : "") + JsonString(ch[k]);
                choices += "]";
                break;
            }
            case PF_Param_FLOAT_SLIDER:
                value = Number(d.u.fs_d.value);
                dephault = Number(d.u.fs_d.dephault);
                vmin = Number(d.u.fs_d.valid_min);
                vmax = Number(d.u.fs_d.valid_max);
                smin = Number(d.u.fs_d.slider_min);
                smax = Number(d.u.fs_d.slider_max);
                break;
            case PF_Param_LAYER:
                value = std::to_string(c.layer_id);
                dephault = std::to_string(d.u.ld.dephault);
                break;
            default: break;
        }
        const bool hidden = c.hidden;
        const bool greyed = (d.ui_flags & PF_PUI_DISABLED) != 0;
        const std::string collapsed =
            t == PF_Param_GROUP_START ? ((d.flags & PF_ParamFlag_START_COLLAPSED) ? "true" : "false") : null;
        const std::string label = LabelOf(c);
        out << (first ? "" : ",\n") << "  {\"index\":" << i
            << ",\"label\":" << (t == PF_Param_GROUP_END ? null : JsonString(label))
            << ",\"type\":\"" << TypeName(t) << "\",\"disk_id\":" << d.uu.id << ",\"value\":" << value
            << ",\"default\":" << dephault << ",\"valid_min\":" << vmin << ",\"valid_max\":" << vmax
            << ",\"slider_min\":" << smin << ",\"slider_max\":" << smax << ",\"choices\":" << choices
            << ",\"hidden\":" << (hidden ? "true" : "false") << ",\"greyed\":" << (greyed ? "true" : "false")
            << ",\"collapsed\":" << collapsed
            << ",\"group\":" << (groups.empty() ? null : JsonString(groups.back())) << "}";
        first = false;
        if (t == PF_Param_GROUP_START) groups.push_back(label);
    }
    out << "\n]\n";
    return out.str();
}

// The hosts but the last get a copy and the last takes the image itself, so with one job the
// pixels are not copied here.
void EffectDriver::SetBackground(Image background) {
    auto& hosts = state_->hosts;
    for (size_t k = 0; k + 1 < hosts.size(); ++k) hosts[k]->Comp().SetLayerImage(kBackgroundLayer, background);
    hosts.back()->Comp().SetLayerImage(kBackgroundLayer, std::move(background));
}

// View 0 leaves the View control as it is set, and one view gives exactly one image, so there is a
// front to take.
Image EffectDriver::Render(Image foreground, Image* background, long frame) {
    return std::move(RenderViews(std::move(foreground), background, frame, {0}).front());
}

// Renders one frame once per requested view on a single borrowed host, so the layers are handed
// over once however many views follow. The images come back in the order of the views. A failure
// in one view throws and gives up the whole call.
std::vector<Image> EffectDriver::RenderViews(Image foreground, Image* background, long frame,
                                             const std::vector<int>& views) {
    State& s = *state_;
    standin::Host* host = nullptr;
    {
        std::unique_lock<std::mutex> lock(s.pool_mutex);
        // Blocks while every host is busy. The condition is tested again after each wake-up,
        // because another thread may have taken the host first.
        s.pool_cv.wait(lock, [&] { return !s.idle.empty(); });
        host = s.idle.back();
        s.idle.pop_back();
    }
    // Puts the host back when the function is left, by return or by exception; a host lost to a
    // failed frame would leave later callers waiting for good.
    struct Return {
        State& s;
        standin::Host* h;
        ~Return() {
            std::lock_guard<std::mutex> lock(s.pool_mutex);
            s.idle.push_back(h);
            s.pool_cv.notify_one();
        }
    } give_back{s, host};

    // Read before the image is moved into the composition; the size is needed again for an empty
    // result.
    const int width = foreground.width, height = foreground.height;
    standin::Composition& comp = host->Comp();
    comp.SetSize(width, height);
    comp.SetLayerImage(kForegroundLayer, std::move(foreground));
    // Takes the pixels out of the caller's image. With null, the background from SetBackground
    // stays in place.
    if (background) comp.SetLayerImage(kBackgroundLayer, std::move(*background));

    std::vector<Image> images;
    for (int view : views) {
    standin::FrameRequest request;
    request.depth = A_short(s.settings.depth);
    request.time = A_long(frame);
    request.downsample_x = request.downsample_y = PF_RationalScale{1, A_u_long(s.settings.downsample)};
    // The view travels with this request instead of going through SetOn, so the plug-in is not
    // told of a changed control.
    if (view) request.overrides.emplace_back(kViewParam, double(view));

    // The counters run on for the life of the process, so a frame's share is the difference from
    // these starting values.
    const long long pixels_before = g_pixels_touched.load();
    const long generic_before = g_generic_calls.load();
    standin::FrameResult result = standin::RenderFrame(*host, request);
    if (s.settings.count_passes) {
        // Pixels touched are expressed in whole frames and the generic calls added. At 1920 x
        // 1080, 5,184,000 pixels make 2.5 frames; with 4 calls that is 6.5, which rounds to 7. An
        // empty output leaves just the calls and avoids a division by zero.
        const double frame_pixels = double(result.output.width) * result.output.height;
        const double passes = (frame_pixels > 0 ? double(g_pixels_touched.load() - pixels_before) / frame_pixels : 0) +
                              double(g_generic_calls.load() - generic_before);
        s.last_passes = std::lround(passes);
    }
    const std::string what = "frame " + std::to_string(frame);
    if (result.err) {
        const char* stage = result.pre_render_err ? "smart pre-render" : "smart render";
        throw CliError(what, std::string(stage) + " failed: " + HostErrorText(result.err));
    }
    // Resources still held are reported as a warning, and the frame is returned all the same.
    const std::string leaks = host->Leaks();
    if (!leaks.empty() && s.settings.on_show_user)
        s.settings.on_show_user("warning: the plug-in kept host resources after the frame: " + leaks);
    if (!result.rendered || result.output.Empty()) {
        // Scaled like a rendered frame, so an empty one has the size that the downsample setting
        // calls for.
        const int w = int(standin::ScaleLength(width, request.downsample_x));
        const int h = int(standin::ScaleLength(height, request.downsample_y));
        images.emplace_back(w, h);  // nothing to render: a transparent frame
    } else {
        images.push_back(std::move(result.output));
    }
    }
    // The layer's pixels are not needed until the next frame replaces them.
    comp.SetLayerImage(kForegroundLayer, Image(1, 1));
    // The list is handed over before give_back runs, so the host is back in the pool only after
    // its foreground was replaced above.
    return images;
}

// Stays 0 unless passes are counted. After a call with several views it tells the count of the
// last one, since each view overwrites it.
long EffectDriver::LastFramePasses() const { return state_->last_passes.load(); }

}  // namespace velmora_cli
