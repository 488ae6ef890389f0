// Every host call a command makes, failed in turn. A command is run once on a
// fresh host to count the failable calls it makes; then, for every n up to
// that count, it runs again from an identical fresh set-up with the n-th call
// failing. Each run must return the failed call's error (516 for a refused
// suite, 13 for the render's PF World Suite, 0 where the command goes on
// without the result), show the messages that failure shows and no other,
// give back everything it obtained, stop making calls other than releases
// after a real error, and (8-bit renders) leave the host's output as it was
// handed out when the frame failed before its last conversion.
//
// VELMORA_FAULT_STRIDE=k tries every k-th call only (the first and last are
// always tried), for slow builds such as the sanitizer ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/composition.h"
#include "standin/image.h"
#include "standin/instance.h"
#include "standin/iterate.h"
#include "standin/preferences.h"
#include "render/work_buffers.h"
#include "standin/render_protocol.h"
#include "standin/session.h"
#include "ids/effect_ids.h"
#include "shell/open_home_page.h"
#include "shell/plugin_export.h"
#include "support/temp_dir.h"

// The website button must not open a browser here. The shell call counts as
// a failable host call, so that its failure is tried like any other.
void OpenHomePage(const char*) {
    if (standin::Host* host = standin::Host::Current()) host->Enter("ShellExecuteA");
}

namespace {

constexpr PF_Err kInjected = 7717;
constexpr A_long kWidth = 24;
constexpr A_long kHeight = 16;
constexpr A_long kForeground = 1;
constexpr A_long kBackground = 2;

const char kBlobMessage[] = "Velmora Error: can't get blob.";
const char kSilenceBlobMessage[] = "error: couldn't acquire application blob";
const char kSetLongMessage[] = "error setting warning in app preferences";
const char kMissingSuiteMessage[] = "Not able to acquire AEFX Suite.";
const char kWarning[] =
    "Warning: continuous rasterization is not set on the current layer. To unify transforms "
    "between the current layer and the background layer, ensure collapse transforms is checked "
    "on each.\n\nThis warning can be disabled by clicking 'Silence Warnings'.";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool IsAcquire(const std::string& fn) { return StartsWith(fn, "AcquireSuite "); }

// Calls a command may still make after a real error: releases, and the
// copies and fills that run whatever happened before them.
bool IsRelease(const std::string& fn) {
    static const std::set<std::string> kReleases = {"checkin_param",
                                                    "checkin_layer_pixels",
                                                    "copy",
                                                    "fill",
                                                    "PF_DisposeWorld",
                                                    "AEGP_Dispose",
                                                    "AEGP_DisposeStream",
                                                    "AEGP_DisposeStreamValue",
                                                    "AEGP_DisposeEffect",
                                                    "AEGP_DisposeColorProfile",
                                                    "AEGP_EndUndoGroup"};
    return IsAcquire(fn) || kReleases.count(fn) != 0;
}

long Stride() {
    const char* text = std::getenv("VELMORA_FAULT_STRIDE");
    const long k = text ? std::atol(text) : 1;
    return k < 1 ? 1 : k;
}

// ---------------------------------------------------------------- the host
standin::Image MakeForeground() {
    standin::Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // An opaque block with a soft left edge, so the matte has a slope.
            const float a = x < 4 ? 0.0f : x < 8 ? (x - 3) / 5.0f : (y > 1 && y < 14 ? 1.0f : 0.0f);
            image.At(x, y) = PF_PixelFloat{a, 0.8f, 0.5f, 0.2f};
        }
    return image;
}

standin::Image MakeBackground(int w, int h) {
    standin::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.At(x, y) = PF_PixelFloat{1.0f, x / float(w), y / float(h), 0.6f};
    return image;
}

// One fresh host with the effect applied, its controls registered and the
// panel brought up to date, as a host has it before the command under test.
struct Rig {
    explicit Rig(bool collapsed = false, A_long bgWidth = kWidth, A_long bgHeight = kHeight,
                 bool bgCollapsed = false, A_long bgX = 0, A_long bgY = 0)
        : session(host) {
        host.SetEntryPoint(EntryPointFunc);
        host.Prefs().SetDirectory(prefs.path() + "/velmora");
        host.Iterate().SetThreads(1);
        host.Comp().AddLayer(kForeground, "Foreground", MakeForeground(), 0, 0,
                             AEGP_LayerFlag_VIDEO_ACTIVE | (collapsed ? AEGP_LayerFlag_COLLAPSE : 0));
        host.Comp().AddLayer(
            kBackground, "Background", MakeBackground(bgWidth, bgHeight), bgX, bgY,
            AEGP_LayerFlag_VIDEO_ACTIVE | (bgCollapsed ? AEGP_LayerFlag_COLLAPSE : 0));
        host.Comp().SetEffectLayer(kForeground);
        EXPECT_EQ(session.ParamsSetup(), PF_Err_NONE);
        host.ClearShown();
        host.ClearLog();
    }

    PF_Err Send(PF_Cmd cmd, void* extra = nullptr) { return session.Send(cmd, extra, &out); }
    PF_Err Changed(PF_ParamIndex index) {
        PF_UserChangedParamExtra extra{index};
        return Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
    }
    std::string Message() const { return out.return_msg; }

    standin::Host host;
    velmora_test::TempDir prefs;
    standin::EffectSession session;
    PF_OutData out{};
    standin::FrameResult frame;
};

// What one run with the n-th call failing left behind.
struct Attempt {
    long n = 0;
    std::string failed;              // the failing call, from the host's log
    std::vector<std::string> calls;  // every failable call, in order
    PF_Err err = PF_Err_NONE;
    bool in_pre_render = false;  // frames: the fault fell into pre-render
};

struct Command {
    std::string name;
    std::function<std::unique_ptr<Rig>()> make;
    std::function<PF_Err(Rig&)> run;
    // Asserts the result, the messages and the state a run with that call
    // failing must leave.
    std::function<void(Rig&, const Attempt&, Rig& reference)> check;
};

std::string FailedCall(const standin::Host& host) {
    for (const std::string& line : host.LogLines()) {
        if (!StartsWith(line, "fault: call ")) continue;
        const size_t space = line.find(' ', 12);
        return line.substr(space + 1);
    }
    return "";
}

bool FaultInPreRender(const standin::Host& host) {
    for (const std::string& line : host.LogLines()) {
        if (StartsWith(line, "fault: call ")) return true;
        if (StartsWith(line, "command 23 ")) return false;
    }
    return false;
}

struct SweepCount {
    long tried;
    long calls;  // failable calls of the fault-free run
};

SweepCount Sweep(const Command& command) {
    std::unique_ptr<Rig> reference = command.make();
    reference->host.TraceCalls(true);
    EXPECT_EQ(command.run(*reference), PF_Err_NONE) << command.name << ": fault-free run";
    const std::vector<std::string> expectedCalls = reference->host.TracedCalls();
    const long total = static_cast<long>(expectedCalls.size());
    EXPECT_EQ(reference->host.Leaks(), "") << command.name << ": fault-free run";
    EXPECT_GT(total, 0) << command.name;

    const long stride = Stride();
    const bool failingBefore = ::testing::Test::HasFailure();
    long tried = 0;
    long leaky = 0;
    for (long n = 1; n <= total; ++n) {
        if (n != 1 && n != total && n % stride != 0) continue;
        std::unique_ptr<Rig> rig = command.make();
        rig->host.TraceCalls(true);
        rig->host.FailNthCall(n, kInjected);
        Attempt run;
        run.n = n;
        run.err = command.run(*rig);
        run.failed = FailedCall(rig->host);
        run.calls = rig->host.TracedCalls();
        run.in_pre_render = FaultInPreRender(rig->host);
        const bool fired = rig->host.FaultFired();
        rig->host.FailNthCall(0, 0);
        SCOPED_TRACE(command.name + ", call " + std::to_string(n) + " of " + std::to_string(total) +
                     ": " + run.failed);
        ++tried;
        // The calls up to the failing one are the fault-free run's.
        if (!fired || static_cast<long>(run.calls.size()) < n || run.calls[n - 1] != run.failed ||
            !std::equal(run.calls.begin(), run.calls.begin() + n, expectedCalls.begin())) {
            ADD_FAILURE() << "the run did not repeat the fault-free one up to the fault";
            break;
        }
        command.check(*rig, run, *reference);
        // A group the host refused to end is the host's to close; nothing
        // else may stay held.
        const std::string leaks = rig->host.Leaks();
        EXPECT_EQ(leaks, run.failed == "AEGP_EndUndoGroup" ? "UndoGroup=1" : "");
        if (!leaks.empty() && run.failed != "AEGP_EndUndoGroup") ++leaky;
        // One broken step is enough to read.
        if (!failingBefore && ::testing::Test::HasFailure()) break;
    }
    std::printf("fault sweep: %-52s %4ld fault points of %4ld calls, %ld leaking\n",
                command.name.c_str(), tried, total, leaky);
    return {tried, total};
}

// After a real error only releases follow.
void ExpectOnlyReleasesAfter(const Attempt& run) {
    for (size_t i = static_cast<size_t>(run.n); i < run.calls.size(); ++i) {
        EXPECT_TRUE(IsRelease(run.calls[i]))
            << "call " << i + 1 << ", " << run.calls[i] << ", made after the error";
    }
}

// ---------------------------------------------------------------- parameter set-up
TEST(FaultSweep, ParameterSetUpStopsAtTheFailingRegistration) {
    Command c;
    c.name = "params setup";
    c.make = [] {
        auto rig = std::make_unique<Rig>();
        rig->host.Effect().Reset();
        return rig;
    };
    c.run = [](Rig& rig) { return rig.Send(PF_Cmd_PARAMS_SETUP); };
    c.check = [](Rig& rig, const Attempt& run, Rig&) {
        EXPECT_EQ(run.failed, "add_param");
        EXPECT_EQ(run.err, kInjected);
        EXPECT_EQ(static_cast<long>(run.calls.size()), run.n);  // exactly n registrations
        EXPECT_EQ(rig.out.num_params, 0);
        EXPECT_EQ(rig.Message(), "");
    };
    EXPECT_EQ(Sweep(c).calls, PARAM_COUNT - 1);
}

// A work buffer gives its world back with the suite it made it with, so a
// host that refuses the world suites later cannot make it leak.
TEST(FaultSweep, BuffersGiveTheirWorldsBackWhenTheWorldSuitesAreRefusedLater) {
    standin::Host host;
    standin::Host::Scope scope(host.InstanceContext());
    PF_InData in = host.MakeInData(host.InstanceContext());
    {
        QV_EffectWorld pf;
        pf.width = pf.height = 4;
        pf.in_dataP = &in;
        pf.format = PF_PixelFormat_ARGB128;
        AEGQV_WorldH aegp;
        aegp.width = aegp.height = 4;
        aegp.in_dataP = &in;
        aegp.type = AEGP_WorldType_32;
        ASSERT_EQ(pf.ActuallyInit(), PF_Err_NONE);
        ASSERT_EQ(aegp.ActuallyInit(), PF_Err_NONE);
        host.MakeSuiteUnavailable(kPFWorldSuite);
        host.MakeSuiteUnavailable(kAEGPWorldSuite);
    }
    EXPECT_EQ(host.Leaks(), "");
}

// ---------------------------------------------------------------- about box
TEST(FaultSweep, AboutBoxWithoutItsSuiteLeavesTheMessageAlone) {
    Command c;
    c.name = "about box";
    c.make = [] { return std::make_unique<Rig>(); };
    c.run = [](Rig& rig) { return rig.Send(PF_Cmd_ABOUT); };
    c.check = [](Rig& rig, const Attempt& run, Rig&) {
        EXPECT_EQ(run.failed, "AcquireSuite PF ANSI Suite 1");
        EXPECT_EQ(run.err, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(rig.Message(), "");
    };
    EXPECT_EQ(Sweep(c).calls, 1);
}

// ---------------------------------------------------------------- UI updates
enum class Expect { None, Warning, Blob };

struct UiCase {
    const char* name;
    bool marker;     // the first-run check was already made
    bool collapsed;  // the effect layer has collapse transformations
    bool silenced;   // the application preference is set
    bool autoDetect;
    A_long view;
    // Failing calls after which return_msg holds the warning; all others
    // leave it empty except the blob call.
    std::set<std::string> warnedBy;
    bool warnsUnlessListed;  // warnedBy lists the calls that leave it empty instead
};

TEST(FaultSweep, UiUpdateReturnsTheFirstErrorAndShowsTheWarningOrBlobMessage) {
    const UiCase cases[] = {
        {"ui update, first run, no collapse",
         false,
         false,
         false,
         true,
         VIEW_FINAL_COMPOSITE,
         {"AcquireSuite AEGP PF Interface Suite 1", "AEGP_GetNewEffectForEffect",
          "AcquireSuite AEGP Persistent Data Suite 3", "AcquireSuite AEGP Layer Suite 13",
          "AEGP_GetApplicationBlob"},
         true},
        // Flags that could not be read count as no collapse: the warning shows.
        {"ui update, first run, collapse",
         false,
         true,
         false,
         false,
         VIEW_WRAP_MATTE,
         {"AEGP_DoesKeyExist", "AEGP_GetEffectLayer", "AEGP_GetLayerFlags"},
         false},
        // A preference that could not be read counts as not set.
        {"ui update, first run, silenced",
         false,
         false,
         true,
         true,
         VIEW_BACKGROUND,
         {"AEGP_DoesKeyExist", "AEGP_GetLong"},
         false},
        {"ui update, marker on", true, false, false, false, VIEW_WRAP_ON_BLACK, {}, false},
    };
    for (const UiCase& u : cases) {
        Command c;
        c.name = u.name;
        c.make = [&u] {
            auto rig = std::make_unique<Rig>(u.collapsed);
            standin::EffectInstance& effect = rig->host.Effect();
            effect.SetCheckbox(PARAM_INIT, u.marker);
            effect.SetCheckbox(PARAM_AUTO_DETECT_GAMMA, u.autoDetect);
            effect.SetPopup(PARAM_VIEW, u.view);
            if (u.silenced) {
                EXPECT_EQ(rig->host.Prefs().SetLong("Velmora", "Silence Warnings", 1), A_Err_NONE);
            }
            return rig;
        };
        c.run = [](Rig& rig) { return rig.Send(PF_Cmd_UPDATE_PARAMS_UI); };
        c.check = [&u](Rig& rig, const Attempt& run, Rig&) {
            EXPECT_EQ(run.err, IsAcquire(run.failed) ? PF_Err_BAD_CALLBACK_PARAM : kInjected);
            ExpectOnlyReleasesAfter(run);
            std::string expected;
            if (run.failed == "AEGP_GetApplicationBlob") {
                expected = kBlobMessage;
            } else if (u.warnsUnlessListed != (u.warnedBy.count(run.failed) != 0)) {
                expected = kWarning;
            }
            EXPECT_EQ(rig.Message(), expected);
            if (run.failed == "AEGP_GetNewEffectForEffect") {
                EXPECT_EQ(run.n, 2);  // right after its suite
            }
            // The marker is set once its value was written, whatever failed later.
            bool written = false;
            for (long i = 0; i + 1 < run.n; ++i) written |= run.calls[i] == "AEGP_SetStreamValue";
            EXPECT_EQ(rig.host.Effect().Definition(PARAM_INIT).u.bd.value != 0, u.marker || written);
        };
        Sweep(c);
    }
}

// ---------------------------------------------------------------- user actions
TEST(FaultSweep, UserActionsReturnTheFailedCallsErrorWithTheirMessages) {
    Command website;
    website.name = "user action, website";
    website.make = [] { return std::make_unique<Rig>(); };
    website.run = [](Rig& rig) { return rig.Changed(PARAM_WEBSITE); };
    website.check = [](Rig& rig, const Attempt& run, Rig&) {
        EXPECT_EQ(run.failed, "ShellExecuteA");
        EXPECT_EQ(run.err, PF_Err_NONE);  // the shell's answer is not the host's error
        EXPECT_EQ(rig.Message(), "");
    };
    EXPECT_EQ(Sweep(website).calls, 1);

    Command silence;
    silence.name = "user action, silence warnings";
    silence.make = [] { return std::make_unique<Rig>(); };
    silence.run = [](Rig& rig) {
        // The application preferences hold the result, so the run is judged there.
        return rig.Changed(PARAM_SILENCE_WARNINGS);
    };
    silence.check = [](Rig& rig, const Attempt& run, Rig&) {
        ExpectOnlyReleasesAfter(run);
        const bool stored = rig.host.Prefs().GetLong("Velmora", "Silence Warnings", 0) == 1;
        EXPECT_FALSE(stored);
        if (IsAcquire(run.failed)) {
            EXPECT_EQ(run.err, PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_EQ(rig.Message(), "");
            return;
        }
        EXPECT_EQ(run.err, kInjected);
        EXPECT_EQ(rig.Message(),
                  run.failed == "AEGP_SetLong" ? kSetLongMessage : kSilenceBlobMessage);
    };
    Sweep(silence);

    Command gamma;
    gamma.name = "user action, gamma info";
    gamma.make = [] { return std::make_unique<Rig>(); };
    gamma.run = [](Rig& rig) { return rig.Changed(PARAM_GAMMA_INFO); };
    gamma.check = [](Rig& rig, const Attempt& run, Rig&) {
        ExpectOnlyReleasesAfter(run);
        EXPECT_EQ(run.err, IsAcquire(run.failed) ? PF_Err_BAD_CALLBACK_PARAM : kInjected);
        EXPECT_EQ(rig.Message(), "");
        // Only a profile that could not be given back comes after the alert.
        const std::vector<std::string> shown = rig.host.ShownToUser();
        EXPECT_EQ(shown.size(), run.failed == "AEGP_DisposeColorProfile" ? 1u : 0u);
    };
    Sweep(gamma);
}

// ---------------------------------------------------------------- frames
struct FrameCase {
    A_short depth;
    bool background;
    A_long view;
    bool busy;  // bias, tint, hold-out, clamp, a placed background, no linear light
};

std::string FrameName(const FrameCase& f) {
    static const char* kViews[] = {"",          "background",    "", "wrap matte",
                                   "wrap solo", "wrap on black", "", "final composite"};
    return std::string("frame ") + (f.depth == 8 ? "8-bit" : "float") +
           (f.background ? ", background" : ", no background") + ", " + kViews[f.view] +
           (f.busy ? ", every stage" : "") +
           (f.busy && f.background ? f.depth == 8 ? ", placed" : ", collapsed" : "") +
           (f.busy && f.depth != 8 ? ", 1/2" : "");
}

standin::FrameRequest RequestFor(const FrameCase& f) {
    standin::FrameRequest request;
    request.depth = f.depth;
    request.output_fill = standin::FrameRequest::Fill::Sentinel;
    request.overrides = {{PARAM_VIEW, f.view},
                         {PARAM_BACKGROUND_LAYER, f.background ? kBackground : 0}};
    if (f.busy && f.depth != 8) request.downsample_x = request.downsample_y = {1, 2};
    if (f.busy) {
        request.overrides.insert(request.overrides.end(), {{PARAM_AUTO_DETECT_GAMMA, 0},
                                                           {PARAM_GAMMA_CORRECTION, 0},
                                                           {PARAM_EXPOSURE, 1.0},
                                                           {PARAM_BIAS_AMOUNT, 50},
                                                           {PARAM_TINT_SATURATION, 25},
                                                           {PARAM_PREMULT_BACKGROUND, 1},
                                                           {PARAM_TOP, 1},
                                                           {PARAM_BLEND_WITH_ORIGINAL, 30}});
    } else {
        request.overrides.push_back({PARAM_EXPOSURE, 1.5});
    }
    return request;
}

bool OutputIsSentinel(const standin::FrameResult& r) {
    if (r.output8.size() != static_cast<size_t>(r.output.width) * r.output.height) return false;
    for (int y = 0; y < r.output.height; ++y)
        for (int x = 0; x < r.output.width; ++x) {
            const PF_Pixel a = r.output8[static_cast<size_t>(y) * r.output.width + x];
            const PF_Pixel b = standin::SentinelPixel(x, y);
            if (a.alpha != b.alpha || a.red != b.red || a.green != b.green || a.blue != b.blue)
                return false;
        }
    return true;
}

bool SameOutput(const standin::FrameResult& a, const standin::FrameResult& b) {
    if (a.output.width != b.output.width || a.output.height != b.output.height) return false;
    for (size_t i = 0; i < a.output.pixels.size(); ++i) {
        const PF_PixelFloat& p = a.output.pixels[i];
        const PF_PixelFloat& q = b.output.pixels[i];
        if (p.alpha != q.alpha || p.red != q.red || p.green != q.green || p.blue != q.blue)
            return false;
    }
    return true;
}

bool AnyNaN(const standin::Image& image) {
    for (const PF_PixelFloat& p : image.pixels)
        if (std::isnan(p.alpha) || std::isnan(p.red) || std::isnan(p.green) || std::isnan(p.blue))
            return true;
    return false;
}

// The frame's result for a failing call. Pre-render passes every error on.
// In the render a refused PF World Suite is the missing-suite code and any
// other refused suite the bad-callback code; a failed copy, fill or
// disposal leaves the result 0 (the frame goes on without it); everything
// else is passed on.
PF_Err ExpectedFrameError(const Attempt& run) {
    if (run.failed == "AcquireSuite PF World Suite 2" && !run.in_pre_render)
        return A_Err_MISSING_SUITE;
    if (IsAcquire(run.failed)) return PF_Err_BAD_CALLBACK_PARAM;
    if (run.in_pre_render) return kInjected;
    static const std::set<std::string> kIgnored = {"copy", "fill", "PF_DisposeWorld", "AEGP_Dispose"};
    return kIgnored.count(run.failed) ? PF_Err_NONE : kInjected;
}

// The scoped PF World Suite of the render comes right after the output was cleared.
bool IsScopedWorldSuite(const Attempt& run) {
    return run.failed == "AcquireSuite PF World Suite 2" && run.n >= 3 &&
           run.calls[run.n - 2] == "fill" && run.calls[run.n - 3] == "checkin_layer_pixels";
}

TEST(FaultSweep, FramesReturnTheFailedCallsErrorAndLeaveTheOutputAlone) {
    std::vector<FrameCase> cases;
    for (A_short depth : {8, 32})
        for (bool background : {false, true})
            for (A_long view : {VIEW_BACKGROUND, VIEW_WRAP_MATTE, VIEW_WRAP_SOLO, VIEW_WRAP_ON_BLACK,
                                VIEW_FINAL_COMPOSITE})
                for (bool busy : {false, true}) cases.push_back({depth, background, view, busy});

    long preRenderPoints = 0;
    long renderPoints = 0;
    for (const FrameCase& f : cases) {
        Command c;
        c.name = FrameName(f);
        c.make = [f] {
            // A busy frame places its background: in 8 bits one larger than
            // the input, in float a collapsed one covering part of it.
            if (!f.busy) return std::make_unique<Rig>();
            return f.depth == 8 ? std::make_unique<Rig>(false, kWidth + 8, kHeight + 4)
                                : std::make_unique<Rig>(false, kWidth + 8, kHeight + 4, true, 5, 3);
        };
        c.run = [f](Rig& rig) {
            rig.frame = standin::RenderFrame(rig.host, RequestFor(f));
            return rig.frame.err;
        };
        c.check = [f, &preRenderPoints, &renderPoints](Rig& rig, const Attempt& run, Rig& reference) {
            (run.in_pre_render ? preRenderPoints : renderPoints)++;
            const standin::FrameResult& r = rig.frame;
            const PF_Err expected = ExpectedFrameError(run);
            EXPECT_EQ(run.err, expected);
            if (expected != PF_Err_NONE) ExpectOnlyReleasesAfter(run);
            if (run.in_pre_render) {
                EXPECT_EQ(r.pre_render_err, expected);
                EXPECT_FALSE(r.rendered);
                return;
            }
            ASSERT_TRUE(r.rendered);
            const bool missingMessage = !rig.host.ShownToUser().empty() &&
                                        rig.host.ShownToUser().back() == kMissingSuiteMessage;
            EXPECT_EQ(missingMessage, IsScopedWorldSuite(run));
            EXPECT_FALSE(AnyNaN(r.output));
            if (f.depth == 8 && expected != PF_Err_NONE) {
                EXPECT_TRUE(OutputIsSentinel(r)) << "the host's output was written";
            }
            // A disposal refused at the end changes nothing in the frame.
            if (run.failed == "PF_DisposeWorld" || run.failed == "AEGP_Dispose") {
                EXPECT_TRUE(SameOutput(r, reference.frame));
            }
        };
        Sweep(c);
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("fault sweep: frames: %ld fault points in pre-render, %ld in render\n",
                preRenderPoints, renderPoints);
    EXPECT_GT(preRenderPoints, 0);
    EXPECT_GT(renderPoints, 0);
}

}  // namespace
