#include "effect_driver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <cstring>
#include <sstream>

#include "control_takes.h"
#include "driver_error.h"
#include "effect_vocabulary.h"
#include "number_text.h"
#include "standin/user_text.h"
#include "json_output.h"
#include "suggestions.h"
#include "standin/composition.h"
#include "standin/control_panel.h"
#include "standin/host.h"
#include "standin/instance.h"
#include "standin/iterate.h"
#include "standin/module_output.h"
#include "standin/plugin_loader.h"
#include "standin/preferences.h"
#include "standin/render_protocol.h"
#include "standin/session.h"

namespace velmora_driver {

using standin::Lower;
using standin::Trim;

namespace {

// These ids name the layers in each host's composition, and written as text they are also the
// values a layer control is set to.
constexpr A_long kForegroundLayer = 1;
constexpr A_long kBackgroundLayer = 2;

// ---------------------------------------------------------------- pass counting
// The pixel operations the plug-in asks of the host, in frames' worth of
// pixels. The suites are C tables, so the counters are process-wide; only
// one host counts at a time (bench).
std::atomic<long long> g_pixels_touched{0};
// Counted in calls, not pixels, because a generic iteration carries no rectangle to measure.
std::atomic<long> g_generic_calls{0};
// The host's own tables, which the counting functions forward to. InstallCounters fills them
// before it registers the functions that use them.
const PF_iterateFloatSuite1* g_float_suite = nullptr;
const AEGP_IterateSuite1* g_generic_suite = nullptr;
const PF_WorldTransformSuite1* g_transfer_suite = nullptr;
PF_UtilCallbacks g_utils{};

// A null rectangle means the whole world, and an inverted one counts as nothing. Left 10, right
// 110, top 0 and bottom 50 give 5000. The product is taken in long long so that large frames do
// not overflow an int.
long long RectPixels(const PF_Rect* r, const PF_EffectWorld* w) {
    if (r) return (long long)std::max(0, r->right - r->left) * std::max(0, r->bottom - r->top);
    return w ? (long long)w->width * w->height : 0;
}

PF_Err CountedIterate(PF_InData* in_data, A_long base, A_long final_, PF_EffectWorld* src,
                      const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc fn,
                      PF_EffectWorld* dst) {
    g_pixels_touched += RectPixels(area, dst);
    return g_float_suite->iterate(in_data, base, final_, src, area, refcon, fn, dst);
}

A_Err CountedGeneric(A_long iterations, void* refcon, standin::IterateGenericFunc fn) {
    ++g_generic_calls;  // a row or column pass over a whole buffer
    return g_generic_suite->AEGP_IterateGeneric(iterations, refcon, fn);
}

// Forwarded without counting, since asking for the number of threads touches no pixels; it is here
// because the replacement table must answer it too.
A_Err CountedThreads(A_long* n) { return g_generic_suite->AEGP_GetNumThreads(n); }

// The rectangle belongs to the source, so a null one counts the source's whole area, not the
// destination's.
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

// Any entry not assigned here is null. A further function of the suite that the plug-in comes to
// call needs a forwarder of its own, and so does one in the transfer suite below.
const PF_iterateFloatSuite1 kCountedFloat = [] {
    PF_iterateFloatSuite1 suite{};
    suite.iterate = CountedIterate;
    return suite;
}();
const AEGP_IterateSuite1 kCountedGeneric = {CountedThreads, CountedGeneric};
const PF_WorldTransformSuite1 kCountedTransfer = [] {
    PF_WorldTransformSuite1 suite{};
    suite.transfer_rect = CountedTransfer;
    return suite;
}();

// Null when the host does not offer the suite; InstallCounters then leaves that suite alone.
template <typename Table>
const Table* Original(standin::Host& host, const char* name, A_long version) {
    const void* table = nullptr;
    if (host.AcquireSuite(name, version, &table) != kSPNoError || !table) return nullptr;
    host.ReleaseSuite(name, version);  // the table itself outlives the reference
    return static_cast<const Table*>(table);
}

// The originals are fetched before any replacement is registered. Fetched afterwards, a counting
// function could be handed its own table and call itself without end, so this must run once per
// host.
void InstallCounters(standin::Host& host) {
    g_float_suite =
        Original<PF_iterateFloatSuite1>(host, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1);
    g_generic_suite =
        Original<AEGP_IterateSuite1>(host, kAEGPIterateSuite, kAEGPIterateSuiteVersion1);
    g_transfer_suite = Original<PF_WorldTransformSuite1>(host, kPFWorldTransformSuite,
                                                         kPFWorldTransformSuiteVersion1);
    if (g_float_suite)
        host.RegisterSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kCountedFloat);
    if (g_generic_suite)
        host.RegisterSuite(kAEGPIterateSuite, kAEGPIterateSuiteVersion1, &kCountedGeneric);
    if (g_transfer_suite)
        host.RegisterSuite(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &kCountedTransfer);
    PF_UtilCallbacks* utils = host.UtilCallbacks();
    // A copy of the whole table, taken before its pointers are changed, so that g_utils keeps the
    // original functions.
    g_utils = *utils;
    if (g_utils.copy) utils->copy = CountedCopy;
    if (g_utils.fill) utils->fill = CountedFill;
}

}  // namespace

// ---------------------------------------------------------------- state
struct EffectDriver::State {
    // The session is built on the host and declared after it, so it is destroyed first.
    struct Job {
        std::unique_ptr<standin::Host> host;
        std::unique_ptr<standin::EffectSession> session;
    };
    DriverSettings settings;
    // Declared before the jobs so that it is destroyed after them: the hosts hold an entry point
    // that lies inside this module.
    standin::PluginModule module;
    std::vector<Job> jobs;               // a host per frame rendered at once
    std::atomic<bool> capturing{false};  // Click collects what is shown itself

    // Guards idle; pool_cv is signalled when a host comes back to it.
    std::mutex pool_mutex;
    std::condition_variable pool_cv;
    // Borrowed pointers; the jobs own the hosts. A host missing from this list is rendering a
    // frame.
    std::vector<standin::Host*> idle;
    std::atomic<long> last_passes{0};

    // Relies on jobs never being empty, which the constructor ensures by making at least one.
    standin::Host& Main() { return *jobs.front().host; }
    standin::EffectSession& MainSession() { return *jobs.front().session; }

    static void Check(PF_Err err, const std::string& what) {
        if (err) throw DriverError(what, "the plug-in returned " + HostErrorText(err));
    }
};

namespace {

// The host's refusal in the driver's words: why the effect hides the
// control and what shows it again, the choice or the control the user
// probably meant.
std::string RefusalText(standin::Host& host, const standin::SessionError& e) {
    const standin::Refusal& r = e.Why();
    using Reason = standin::Refusal::Reason;
    switch (r.reason) {
    // The host only says that the control is hidden; the reason depends on the effect's present
    // settings, hence the look into the host.
    case Reason::kHidden: return e.what() + std::string(": ") + WhyHidden(host, r.index);
    case Reason::kBadValue:
    case Reason::kOutOfRange: {
        // Blanks around the value are dropped before it is compared with the candidates, and with
        // no near candidate the host's message stands alone.
        const std::string suggestion = DidYouMean(Trim(r.value), r.candidates);
        return e.what() + (suggestion.empty() ? "" : "; " + suggestion);
    }
    case Reason::kUnknownControl: {
        const std::string suggestion = DidYouMean(Trim(r.name), r.candidates, "'");
        // With a near match the message is worded afresh around it; without one the host's own
        // wording is kept.
        if (suggestion.empty()) return e.what();
        return "no control is called '" + r.name + "'; " + suggestion +
               " (velmora params lists the controls)";
    }
    default: return e.what();
    }
}

// Runs one session request, turning a refusal into ControlRefused under
// `what`. An effect that fails because its preferences could not be saved
// is answered with the host's reason: the effect itself only knows that it
// failed.
template <typename F>
void Ask(standin::Host& host, const std::string& what, F&& request) {
    PF_Err err;
    // Discards a failure left by earlier work, so that it is not blamed on this request.
    host.Prefs().TakeWriteFailure();
    try {
        err = request();
    } catch (const standin::SessionError& e) {
        throw ControlRefused(what, e.Why(), RefusalText(host, e));
    }
    const std::string unsaved = host.Prefs().TakeWriteFailure();
    // Tested before the plain error because it names the file and the reason. A write failure is
    // raised only when the effect itself failed as well.
    if (err && !unsaved.empty()) throw DriverError(host.Prefs().FilePath(), "not saved: " + unsaved);
    if (err) throw DriverError(what, "the plug-in returned " + HostErrorText(err));
}

}  // namespace

// Opens the module, then builds each job completely before the next. A failure at any step throws,
// and state_ releases what was built so far.
EffectDriver::EffectDriver(const DriverSettings& settings) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.settings = settings;
    std::string why;
    if (!s.module.Open(settings.plugin_path, &why)) throw DriverError(settings.plugin_path, why);
    // Done before the plug-in's entry point is first called, so that output from global set-up is
    // already routed.
    if (settings.on_diagnostic &&
        !standin::RouteModuleStdout(s.module.Handle(), settings.on_diagnostic, &why))
        throw DriverError(settings.plugin_path,
                          "cannot keep the effect's diagnostics off standard output: " + why);

    // Without apply there is nothing to render in parallel and one host is enough. A job count of
    // 0 or less also becomes 1.
    const int jobs = std::max(1, settings.apply ? settings.jobs : 1);
    for (int j = 0; j < jobs; ++j) {
        State::Job job;
        job.host = std::make_unique<standin::Host>();
        standin::Host& h = *job.host;
        h.SetEntryPoint(s.module.Entry());
        if (!h.Iterate().SetThreads(settings.threads))
            throw UsageError("--threads", "the host makes 0 (all cores) to " +
                                              std::to_string(standin::IterateEngine::kMaxThreads) +
                                              " threads, not " + std::to_string(settings.threads));
        // Every job's host gets this callback, so with several jobs it can be called for different
        // frames at once.
        if (settings.on_progress) h.Iterate().on_progress = settings.on_progress;
        // The callback reads the settings kept in State and not the constructor's argument, which
        // may be gone by the time a message arrives. While capturing is set the message is not
        // passed on, because Click and About return the text themselves.
        if (settings.on_show_user)
            h.on_show_user = [&s](const std::string& text) {
                if (!s.capturing.load()) s.settings.on_show_user(text);
            };
        // One host only, as the counters and the saved original tables are shared by the whole
        // process.
        if (settings.count_passes && j == 0) InstallCounters(h);

        // The composition: the effect's layer, and the background beside it.
        standin::Composition& comp = h.Comp();
        comp.SetWorkingGamma(A_FpShort(settings.scene_gamma));
        const AEGP_LayerFlags collapse = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_COLLAPSE;
        // One-pixel placeholders give the layers their ids and flags now; the real pictures arrive
        // through SetBackground and RenderOutputs.
        comp.AddLayer(kForegroundLayer, "Foreground", Image(1, 1), 0, 0,
                      settings.foreground_collapse ? collapse : AEGP_LayerFlag_VIDEO_ACTIVE);
        if (settings.background)
            comp.AddLayer(kBackgroundLayer, "Background", Image(1, 1), settings.layout.plate_x,
                          settings.layout.plate_y,
                          settings.background_collapse ? collapse : AEGP_LayerFlag_VIDEO_ACTIVE);
        comp.SetEffectLayer(kForegroundLayer);

        // What a host does when the effect is applied: global set-up,
        // parameter set-up and the first look at the effect controls; then
        // the user picks the background layer.
        job.session = std::make_unique<standin::EffectSession>(h);
        standin::EffectSession& session = *job.session;
        // Global set-up comes first in any case; the parameters, and the background choice that
        // needs them, follow only when the effect is applied.
        Ask(h, "global set-up", [&] { return session.GlobalSetup(); });
        if (settings.apply) {
            Ask(h, "parameter set-up", [&] { return session.ParamsSetup(); });
            if (settings.background)
                Ask(h, "Background Layer", [&] {
                    return session.Set(kBackgroundLayerControl, std::to_string(kBackgroundLayer));
                });
        }
        // Moving the job moves only the two pointers, so the session's host stays at the same
        // address, also when the vector grows.
        s.jobs.push_back(std::move(job));
    }
    // Filled only once every host is ready.
    for (auto& job : s.jobs) s.idle.push_back(job.host.get());
}

EffectDriver::~EffectDriver() = default;

void EffectDriver::Set(const std::string& assignment) {
    // Split at the first equals sign, so a value may contain others: "Label=a=b" sets "a=b".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        throw UsageError("--set", "expected LABEL=VALUE, got '" + assignment + "'");
    Set(assignment.substr(0, eq), assignment.substr(eq + 1));
}

// Applies the value to every job in turn, since any of them may render the next frame. Going on
// past a refusal would leave the panels different, so the first one ends the loop by throwing.
void EffectDriver::Set(const std::string& label, std::string value, bool user) {
    // Every job's panel is the same, so the control is found once.
    const PF_ParamIndex index = Find(label, "--set");
    for (auto& job : state_->jobs) {
        standin::EffectSession& session = *job.session;
        // Layers by the names the command gives them.
        if (job.host->Effect().Valid(index) &&
            job.host->Effect().Definition(index).param_type == PF_Param_LAYER) {
            const std::string v = Lower(Trim(value));
            if (v == "foreground") value = std::to_string(kForegroundLayer);
            // The name becomes the id "2" on the first pass, and later jobs receive that id as it
            // is. Without a background the word goes to the session unchanged.
            if (v == "background" && state_->settings.background)
                value = std::to_string(kBackgroundLayer);
        }
        Ask(*job.host, "--set", [&] { return session.Set(index, value, user); });
    }
}

// Takes the control by index and the value as the session understands it, so the layer names that
// Set accepts are not translated here.
void EffectDriver::SetControl(PF_ParamIndex index, const std::string& value) {
    for (auto& job : state_->jobs) {
        PF_Err err = PF_Err_NONE;
        try {
            err = job.session->Set(index, value);
        } catch (const standin::SessionError& e) {
            throw ControlRefused("control " + std::to_string(index), e.Why(),
                                 RefusalText(*job.host, e));
        }
        if (err)
            throw DriverError("control " + std::to_string(index),
                              "the plug-in returned " + HostErrorText(err));
    }
}

std::vector<standin::ControlRow> EffectDriver::Controls() const {
    return standin::ReadControls(state_->jobs.front().host->Effect());
}

const std::string& EffectDriver::ModulePath() const { return state_->settings.plugin_path; }

// Runs on the first job's session and returns only the messages the click caused: those past the
// count noted beforehand.
std::vector<std::string> EffectDriver::Click(const std::string& label) {
    State& s = *state_;
    standin::Host& h = s.Main();
    const size_t before = h.ShownToUser().size();
    const PF_ParamIndex index = Find(label, "click");
    s.capturing = true;
    try {
        Ask(h, "click", [&] { return s.MainSession().Click(index); });
    } catch (...) {
        // The flag is cleared on failure too; left set, it would silence every later message to
        // the user.
        s.capturing = false;
        throw;
    }
    s.capturing = false;
    const std::vector<std::string> shown = h.ShownToUser();
    // The minimum keeps the start inside the list should it have become shorter than it was before
    // the click.
    return std::vector<std::string>(shown.begin() + long(std::min(before, shown.size())),
                                    shown.end());
}

// Searches the first job's panel, which stands for all. The option is only what the refusal is
// reported under.
PF_ParamIndex EffectDriver::Find(const std::string& label, const std::string& option) const {
    standin::Host& host = *state_->jobs.front().host;
    try {
        return state_->jobs.front().session->Find(label);
    } catch (const standin::SessionError& e) {
        throw ControlRefused(option, e.Why(), RefusalText(host, e));
    }
}

standin::Host& EffectDriver::MainHost() { return state_->Main(); }

std::string EffectDriver::About() {
    State& s = *state_;
    std::string text;
    s.capturing = true;
    // The error is kept and checked after capturing is cleared, so a returned error does not leave
    // messages silenced.
    const PF_Err err = s.MainSession().About(&text);
    s.capturing = false;
    State::Check(err, "about");
    return text;
}

unsigned long EffectDriver::PluginVersion() const {
    return state_->jobs.front().session->MyVersion();
}

// Builds one text line per control, indented by group. Group ends print nothing and only reduce
// the indentation.
std::string EffectDriver::ControlsTable() const {
    const std::vector<standin::ControlRow> rows =
        standin::ReadControls(state_->jobs.front().host->Effect());
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "%5s  %-26s %-12s %-20s %-17s %s\n", "index", "label", "type",
                  "value", "state", "takes");
    out << line;
    int depth = 0;
    for (const standin::ControlRow& row : rows) {
        if (row.index == 0) continue;  // the input layer: the host's, not a control
        if (row.type == standin::ControlType::kGroupEnd) {
            // Held at zero so that an unmatched group end cannot produce a negative indentation.
            depth = std::max(0, depth - 1);
            continue;
        }
        std::string state;
        if (row.hidden) state += "hidden ";
        if (row.greyed) state += "greyed ";
        if (row.type == standin::ControlType::kGroupStart && row.collapsed) state += "collapsed ";
        // Two blanks per level, inside the label's column, so the columns after it stay aligned
        // unless the label is longer than 26.
        const std::string label = std::string(size_t(depth) * 2, ' ') + row.label;
        std::string value = standin::ValueText(row);
        // A popup's value is its choice's number in --set and in projects.
        if (row.type == standin::ControlType::kPopup && row.value)
            value += " (" + standin::NumberText(*row.value, false) + ")";
        // Text beyond the buffer is cut off. The line break is not part of this format but added
        // below, so a cut row still ends its line.
        std::snprintf(line, sizeof line, "%5d  %-26s %-12s %-20s %-17s %s", int(row.index),
                      label.c_str(), standin::TypeName(row.type), value.c_str(), Trim(state).c_str(),
                      TakesText(row, TakesFor::kSetting).c_str());
        std::string text = line;
        text.erase(text.find_last_not_of(' ') + 1);  // rows without "takes"
        out << text << "\n";
        // Raised after the group's own row is printed, so the heading stands one level above its
        // contents.
        if (row.type == standin::ControlType::kGroupStart) ++depth;
    }
    return out.str();
}

std::string EffectDriver::ControlsJson() const {
    std::vector<standin::ControlRow> rows =
        standin::ReadControls(state_->jobs.front().host->Effect());
    // The input layer is the host's, not a control of the effect.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const standin::ControlRow& r) { return r.index == 0; }),
               rows.end());
    // Qualified because the plain name would find this member function instead of the one that
    // writes the rows.
    return velmora_driver::ControlsJson(rows);
}

void EffectDriver::SetDownsample(int downsample) { state_->settings.downsample = downsample; }

// Wrapped once in a shared pointer so that all hosts are given the same picture.
void EffectDriver::SetBackground(Image background) {
    SetBackground(std::make_shared<const Image>(std::move(background)));
}

void EffectDriver::SetBackground(std::shared_ptr<const Image> background) {
    for (auto& job : state_->jobs) job.host->Comp().SetLayerImage(kBackgroundLayer, background);
}

// View 0 leaves the panel's own view setting in force. One view in means one image out, so front()
// is there to take.
Image EffectDriver::Render(Image foreground, Image* background, long frame) {
    return std::move(RenderViews(std::move(foreground), background, frame, {0}).front());
}

std::vector<Image> EffectDriver::RenderViews(Image foreground, Image* background, long frame,
                                             const std::vector<int>& views) {
    return RenderViews(std::make_shared<const Image>(std::move(foreground)), background, frame,
                       views);
}

std::vector<Image> EffectDriver::RenderViews(std::shared_ptr<const Image> foreground,
                                             Image* background, long frame,
                                             const std::vector<int>& views) {
    std::vector<Output> outputs;
    // Only the view is given; the output's other fields keep their defaults.
    for (int view : views) outputs.push_back(Output{view});
    return RenderOutputs(std::move(foreground), background, frame, outputs);
}

std::vector<Image> EffectDriver::RenderOutputs(Image foreground, Image* background, long frame,
                                               const std::vector<Output>& outputs) {
    return RenderOutputs(std::make_shared<const Image>(std::move(foreground)), background, frame,
                         outputs);
}

// Renders each distinct view once and returns one picture per output, in the outputs' order. Views
// 0, 2, 0 cost two renders and give three pictures.
std::vector<Image> EffectDriver::RenderOutputs(std::shared_ptr<const Image> foreground,
                                               Image* background, long frame,
                                               const std::vector<Output>& outputs) {
    std::vector<int> views;
    for (const Output& o : outputs)
        if (std::find(views.begin(), views.end(), o.view) == views.end()) views.push_back(o.view);
    State& s = *state_;
    standin::Host* host = nullptr;
    {
        std::unique_lock<std::mutex> lock(s.pool_mutex);
        // At most as many frames render at once as there are hosts; further callers wait here. The
        // condition is tested again on each wake-up.
        s.pool_cv.wait(lock, [&] { return !s.idle.empty(); });
        host = s.idle.back();
        s.idle.pop_back();
    }
    // Gives the host back on every way out, exceptions included; a host lost to a failed frame
    // would leave later callers waiting forever. Being declared early, it acts after the later
    // locals are gone.
    struct Return {
        State& s;
        standin::Host* h;
        ~Return() {
            std::lock_guard<std::mutex> lock(s.pool_mutex);
            s.idle.push_back(h);
            s.pool_cv.notify_one();
        }
    } give_back{s, host};

    // Read now because the foreground is moved away two statements further on.
    const int width = foreground->width, height = foreground->height;
    standin::Composition& comp = host->Comp();
    comp.SetLayerImage(kForegroundLayer, std::move(foreground));
    // Takes the caller's picture by moving it, for this host alone. Without one, the host keeps
    // the background it already had.
    if (background) comp.SetLayerImage(kBackgroundLayer, std::move(*background));
    // The layers where the composition places them: what a collapsed layer
    // receives of the other follows from it.
    const std::optional<standin::Layer> plate = s.settings.background ? comp.Find(kBackgroundLayer)
                                                                      : std::nullopt;
    const bool has_plate = plate && plate->image;
    // Worked out at full size, before the render, because the plug-in's view of the composition
    // depends on it; scaling comes afterwards.
    const Placement placement = Place(s.settings.layout, width, height,
                                      has_plate ? int(plate->Width()) : 0,
                                      has_plate ? int(plate->Height()) : 0);
    comp.SetSize(placement.width, placement.height);
    comp.SetLayerPosition(kForegroundLayer, placement.layer_x, placement.layer_y);

    std::vector<Image> images;
    for (int view : views) {
        standin::FrameRequest request;
        request.depth = A_short(s.settings.depth);
        request.time = A_long(frame);
        request.downsample_x = request.downsample_y =
            PF_RationalScale{1, A_u_long(s.settings.downsample)};
        // The override belongs to this request, so several views can be rendered without setting
        // the control in the panel.
        if (view) request.overrides.emplace_back(kViewControl, double(view));

        // The counters only ever grow, so a frame's share is the difference from these readings.
        const long long pixels_before = g_pixels_touched.load();
        const long generic_before = g_generic_calls.load();
        standin::FrameResult result = standin::RenderFrame(*host, request);
        if (s.settings.count_passes) {
            const double frame_pixels = double(result.output.width) * result.output.height;
            // Pixels are divided by the output's size and generic calls are added whole. With a
            // 1920 x 1080 output, 6220800 pixels make 3 passes, and 2 generic calls bring it to 5.
            // An empty output contributes no pixel passes. With several views the last one's
            // figure remains.
            const double passes =
                (frame_pixels > 0 ? double(g_pixels_touched.load() - pixels_before) / frame_pixels
                                  : 0) +
                double(g_generic_calls.load() - generic_before);
            s.last_passes = std::lround(passes);
        }
        const std::string what = "frame " + std::to_string(frame);
        if (result.err) {
            // A pre-render error, when there is one, decides which stage the message names.
            const char* stage = result.pre_render_err ? "smart pre-render" : "smart render";
            throw DriverError(what, std::string(stage) + " failed: " + HostErrorText(result.err));
        }
        // Kept resources are reported as a warning; the frame still counts as rendered.
        const std::string leaks = host->Leaks();
        if (!leaks.empty() && s.settings.on_show_user)
            s.settings.on_show_user("warning: the plug-in kept host resources after the frame: " +
                                    leaks);
        if (!result.rendered || result.output.Empty()) {
            const int w = int(standin::ScaleLength(width, request.downsample_x));
            const int h = int(standin::ScaleLength(height, request.downsample_y));
            images.emplace_back(w, h);  // nothing to render: a transparent frame
        } else {
            images.push_back(std::move(result.output));
        }
    }
    // The layer's pixels are not needed until the next frame replaces them.
    comp.SetLayerImage(kForegroundLayer, Image(1, 1));

    // The composition at this frame's scale.
    const PF_RationalScale scale{1, A_u_long(s.settings.downsample)};
    // The rendered images are already downsampled, so they are composited with positions at the
    // same scale.
    const Placement scaled = ScaledPlacement(placement, s.settings.downsample);
    std::optional<Image> scaled_plate;
    std::vector<Image> pictures;
    for (size_t k = 0; k < outputs.size(); ++k) {
        // Always found, because views was gathered from these same outputs.
        const size_t at =
            size_t(std::find(views.begin(), views.end(), outputs[k].view) - views.begin());
        // An image may be moved out only when no later output needs its view; otherwise it is
        // copied. For view 0 alone and then view 0 composited, the first takes a copy and the
        // second still finds the pixels.
        const bool last_use =
            std::none_of(outputs.begin() + long(k) + 1, outputs.end(),
                         [&](const Output& o) { return o.view == outputs[k].view; });
        if (!outputs[k].composition) {
            pictures.push_back(last_use ? std::move(images[at]) : images[at]);
            continue;
        }
        // Made when the first composition asks for it and shared by the rest, so plain outputs
        // never pay for scaling the plate. Without a plate it is an empty image, which covers
        // nothing.
        if (!scaled_plate)
            scaled_plate.emplace(!has_plate ? Image()
                                 : standin::IsUnitScale(scale)
                                     ? *plate->image
                                     : standin::Downsample(*plate->image, scale, scale));
        const Image& layer = images[at];
        // The whole frame is wanted here; what follows crops the composition to the layer's own
        // rectangle.
        if (!outputs[k].layer_area) {
            pictures.push_back(CompositeFrame(layer, *scaled_plate, scaled, outputs[k].alpha));
            continue;
        }
        // The layer's rectangle of the composition: the plate where the
        // composition places it, relative to the layer.
        Placement area = scaled;
        area.width = layer.width;
        area.height = layer.height;
        // With the layer at (100, 50) and the plate at (0, 0), the plate moves to (-100, -50) and
        // the layer to (0, 0), so their relation is unchanged.
        area.plate_x -= scaled.layer_x;
        area.plate_y -= scaled.layer_y;
        area.layer_x = area.layer_y = 0;
        pictures.push_back(CompositeFrame(layer, *scaled_plate, area, outputs[k].alpha));
    }
    return pictures;
}

long EffectDriver::LastFramePasses() const { return state_->last_passes.load(); }

int EffectDriver::HostThreads() const { return state_->Main().Iterate().ThreadsInUse(); }

// Splits the range over the first host's threads. Blocks may run at the same time, so the body
// must keep to its own begin and end, and the count has to fit an A_long. The body has no way to
// report an error code: each block answers PF_Err_NONE.
void EffectDriver::ForHostBlocks(long count, const std::function<void(long begin, long end)>& body) {
    state_->Main().Iterate().ForBlocks(
        A_long(count), [&](A_long begin, A_long end, int, const std::atomic<bool>&) -> PF_Err {
            body(begin, end);
            return PF_Err_NONE;
        });
}

}  // namespace velmora_driver
