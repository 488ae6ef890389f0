#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "commands.h"
#include "contact_sheet.h"
#include "driver/atomic_output.h"
#include "command_line/cli_error.h"
#include "driver/composite.h"
#include "driver/console.h"
#include "driver/effect_driver.h"
#include "driver/effect_vocabulary.h"
#include "driver/image_file.h"
#include "driver/image_ops.h"
#include "driver/interrupt_watch.h"
#include "driver/render_memory.h"
#include "driver/scene_colour.h"
#include "command_line/scene_options.h"
#include "driver/sequence.h"
#include "driver/usable_cores.h"
#include "effect_diagnostics.h"
#include "effect_messages.h"
#include "frame_pipeline.h"
#include "ineffective_options.h"
#include "progress.h"
#include "render_plan.h"
#include "render_report.h"
#include "standin/blocks.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

namespace {

// Frames at once as many as asked (or, for --jobs 0, as fit), or a refusal
// naming the memory they need and what lowers it, before anything is set up.
int JobsTheMemoryHolds(const RenderOptions& o, const Image& fg, const std::optional<Image>& still_bg,
                       int jobs) {
    const double available = AvailableBytes();
    if (available < 0) return jobs;  // unknown: no reason to refuse
    const long long ds = o.downsample;
    auto scaled = [](long long side, long long by) { return (side + by - 1) / by; };
    // The composition --composite writes: --size, else the plate's, else
    // the layer's (a background sequence's plates are taken as the layer's
    // size, which they are read at).
    const Placement placement = Place(LayoutOf(o), fg.width, fg.height,
                                      still_bg ? still_bg->width : fg.width,
                                      still_bg ? still_bg->height : fg.height);
    auto composition = [&](long long by) {
        return o.composite ? scaled(placement.width, by) * scaled(placement.height, by) : 0;
    };
    FrameMemory frame;
    frame.foreground_pixels = (long long)fg.width * fg.height;
    frame.background_pixels = o.background.empty() ? 0
                              : still_bg           ? (long long)still_bg->width * still_bg->height
                                                   : frame.foreground_pixels;
    frame.render_pixels = scaled(fg.width, ds) * scaled(fg.height, ds);
    frame.composition_pixels = composition(ds);
    if (o.jobs == 0) jobs = std::max(1, JobsThatFit(frame, available, jobs));
    const double need = RenderBytes(frame, jobs);
    if (need <= available) return jobs;
    std::string lower;
    if (jobs > 1) {
        const int fit = std::max(1, JobsThatFit(frame, available, jobs));
        lower = "--jobs " + std::to_string(fit) + " needs about " +
                DescribeBytes(RenderBytes(frame, fit)) + ", ";
    }
    FrameMemory smaller = frame;
    const long long more = std::min<long long>(ds * 2, 64);
    smaller.render_pixels = scaled(fg.width, more) * scaled(fg.height, more);
    smaller.composition_pixels = composition(more);
    lower += "--downsample " + std::to_string(more) + " about " +
             DescribeBytes(RenderBytes(smaller, 1)) + (jobs > 1 ? " with --jobs 1" : "");
    const std::string in_composition =
        o.composite && (placement.width != fg.width || placement.height != fg.height)
            ? " in a " + std::to_string(placement.width) + "x" + std::to_string(placement.height) +
                  " composition"
            : "";
    throw CliError("render", "needs about " + DescribeBytes(need) + " of memory for " +
                                 std::to_string(jobs) + (jobs == 1 ? " frame" : " frames") + " of " +
                                 std::to_string(fg.width) + "x" + std::to_string(fg.height) +
                                 in_composition + " at once, " + DescribeBytes(available) +
                                 " available: " + lower);
}

}  // namespace

namespace {

// What the effect shows the user, and what the command adds to it.
void ShowUser(Progress& progress, const std::string& text) {
    progress.Message("velmora: " + text);
    const std::string advice = AdviceAfter(text);
    if (!advice.empty()) progress.Message("velmora: " + advice);
}

// The effect's messages for the user: each once, however many frames repeat
// it, and those of the set-up held back until the request has proved valid.
class UserMessages {
public:
    UserMessages(Progress& progress, bool quiet) : progress_(progress), quiet_(quiet) {}

    void Show(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quiet_ || std::find(shown_.begin(), shown_.end(), text) != shown_.end()) return;
        shown_.push_back(text);
        if (ready_)
            ShowUser(progress_, text);
        else
            pending_.push_back(text);
    }

    // The messages held back, then the command's `warnings`; from now on
    // each message as it comes.
    void Release(const std::vector<std::string>& warnings) {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
        for (const std::string& text : pending_) ShowUser(progress_, text);
        for (const std::string& warning : warnings) progress_.Message("velmora: warning: " + warning);
    }

private:
    Progress& progress_;
    const bool quiet_;
    std::mutex mutex_;
    std::vector<std::string> shown_, pending_;
    bool ready_ = false;
};

// A farm task renders what it can: each failed frame is reported as it
// fails and the others go on; the last line lists the failed frames, so
// the task can be run again with --skip-existing. Any other run stops at
// its first failure, and the frames under way meanwhile may fail too (a
// full disk fails every write): each failure is named, and so is every
// frame left unwritten.
class FailedFrames {
public:
    FailedFrames(Progress& progress, const RenderPlan& plan) : progress_(progress), plan_(plan) {}

    void Add(long f, std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_.push_back(f);
        progress_.Message(Line(f, error));
    }
    // A failure of a run that stops at it: said once the run has stopped.
    void Keep(long f, std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_.push_back(f);
        kept_.emplace_back(f, error);
    }
    void Written(long f) {
        std::lock_guard<std::mutex> lock(mutex_);
        written_.push_back(f);
    }

    // Once no frame renders any more.
    long Count() const { return long(failed_.size()); }
    CliError TaskFailed() {
        std::sort(failed_.begin(), failed_.end());
        return CliError("task " + plan_.task_text, std::to_string(failed_.size()) + " of " +
                                                       std::to_string(plan_.todo.size()) +
                                                       " frames failed: " + DescribeFrames(failed_));
    }
    // Once a run that stopped at its first failure has stopped: a single
    // failed frame, the only one missing, is that failure alone; otherwise
    // each failure is said, and the error names the frames not written.
    [[noreturn]] void ThrowRunStopped() {
        std::sort(kept_.begin(), kept_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // Sorted, so that a long sequence stopped near its end is not
        // searched once per frame.
        std::sort(written_.begin(), written_.end());
        std::vector<long> missing;
        for (long f : plan_.todo)
            if (!std::binary_search(written_.begin(), written_.end(), f)) missing.push_back(f);
        if (kept_.size() == 1 && missing == std::vector<long>{kept_.front().first})
            std::rethrow_exception(kept_.front().second);
        for (const auto& [f, error] : kept_) progress_.Message(Line(f, error));
        progress_.Finish();
        throw CliError("render", std::to_string(missing.size()) + " of " +
                                     std::to_string(plan_.todo.size()) +
                                     " frames not written: " + DescribeFrames(missing) +
                                     " (--skip-existing renders only those)");
    }

private:
    static std::string Line(long f, std::exception_ptr error) {
        std::string line = "velmora: frame " + std::to_string(f) + ": ";
        try {
            std::rethrow_exception(error);
        } catch (const DriverError& e) {
            line = "velmora: " + e.What() + ": " + e.Why();
        } catch (const std::bad_alloc&) {
            line += "out of memory";
        } catch (const std::exception& e) {
            line += e.what();
        }
        return line;
    }

    Progress& progress_;
    const RenderPlan& plan_;
    std::mutex mutex_;
    std::vector<long> failed_, written_;
    std::vector<std::pair<long, std::exception_ptr>> kept_;
};

// The effect set up for the plan's frames.
struct RenderSetUp {
    // The first foreground that read, which the scene gamma comes from; its
    // frame renders it rather than reading it again.
    Image first_fg;
    ImageInfo fg_info;
    std::vector<long> to_render;  // that frame and those after it
    int depth = 8;
    int jobs = 1;
    // Every layer read into the working space, every frame written in the
    // output's space.
    SceneColour colour;
    OutputColour output_colour;
    std::unique_ptr<EffectDriver> driver;
};

// The first of the frames to do whose foreground reads: for a farm task,
// those that do not are failed frames; with none left the task fails.
void ReadFirstForeground(const RenderPlan& plan, Progress& progress, FailedFrames& failed,
                         RenderSetUp& set_up) {
    const std::vector<long>& todo = plan.todo;
    size_t first = 0;
    for (;; ++first) {
        if (first == todo.size()) {
            progress.Finish();
            throw failed.TaskFailed();
        }
        try {
            set_up.first_fg = ReadImage(plan.fg.Path(todo[first]), &set_up.fg_info);
            break;
        } catch (const DriverError&) {
            if (!plan.farm_task) throw;
            failed.Add(todo[first], std::current_exception());
        }
    }
    set_up.to_render.assign(todo.begin() + long(first), todo.end());
}

// A composition the plate does not cover: said, not left to be found.
std::string UncoveredFrame(const RenderOptions& o, const Image& fg, const Image& still_bg) {
    const Placement placement =
        Place(LayoutOf(o), fg.width, fg.height, still_bg.width, still_bg.height);
    const std::string where = UncoveredByPlate(placement, still_bg.width, still_bg.height);
    if (where.empty()) return "";
    return "the background does not cover the composition's " + std::to_string(placement.width) +
           "x" + std::to_string(placement.height) + " frame: " + where +
           " are left transparent (--background-offset, --size)";
}

// What the command warns of before the first frame, the preset's warnings
// among them.
std::vector<std::string> RenderWarnings(const RenderOptions& o, const RenderPlan& plan,
                                        EffectDriver& driver, const RenderSetUp& set_up,
                                        const std::string& uncovered,
                                        const std::vector<std::string>& preset_warnings) {
    std::vector<std::string> warnings = IneffectiveRenderOptions(o, o.background_offset_given);
    for (auto more : {IneffectiveSettings(driver, plan.changes, plan.contact_sheet),
                      IneffectiveSceneGamma(driver, o.scene_gamma.has_value(), 0)})
        warnings.insert(warnings.end(), more.begin(), more.end());
    // Nothing to wrap: said once, from the first frame.
    if (Opaque(set_up.first_fg))
        warnings.push_back(plan.fg.Path(set_up.to_render.front()) +
                           " is opaque everywhere: the wrap follows the foreground's edges "
                           "and there are none, so it renders as it is (a keyed or cut-out "
                           "layer has transparency)");
    if (!uncovered.empty()) warnings.push_back(uncovered);
    // A layer with transparency, to a format that keeps no alpha.
    const std::string alpha_lost = AlphaLostBy(o.output);
    if (!alpha_lost.empty() && !o.composite && !plan.contact_sheet && !Opaque(set_up.first_fg)) {
        const std::string stem = std::filesystem::path(o.output).replace_extension().string();
        warnings.push_back(o.output + ": " + alpha_lost +
                           " files keep no alpha, so the layer's transparency is flattened on "
                           "black; " +
                           stem +
                           ".png, .tif or .exr keeps it (--composite writes "
                           "the layer over the background)");
    }
    warnings.insert(warnings.end(), preset_warnings.begin(), preset_warnings.end());
    const std::string unsorted = plan.out.UnsortedNames(plan.all_frames);
    if (!unsorted.empty()) warnings.push_back(unsorted);
    return warnings;
}

// What a background sequence's files say of their colour: the first of the
// frames to render whose header reads (one colour space for the sequence,
// as a compositor's read node has).
ImageInfo BackgroundSequenceColour(const RenderPlan& plan, const std::vector<long>& frames) {
    for (long f : frames) {
        try {
            return ColourInfoOf(plan.bg.Path(f));
        } catch (const DriverError&) {
        }
    }
    return ImageInfo{};
}

// How the frames are stored: the depth's and -d's samples, the
// foreground's display window and metadata, in the output's colour space.
OutputFormat FormatOf(const RenderOptions& o, const RenderPlan& plan, const RenderSetUp& set_up,
                      const ImageInfo& info) {
    OutputFormat format;
    format.depth = set_up.depth;
    format.sample_type = plan.sample_type;
    format.foreground_type = StoredSampleType(info);
    format.compression = o.compression;
    // The foreground's display window, at the render's resolution.
    const PF_RationalScale scale{1, A_u_long(o.downsample)};
    format.origin_x = int(standin::ScalePosition(info.origin_x, scale));
    format.origin_y = int(standin::ScalePosition(info.origin_y, scale));
    return format;
}

// Reads what the set-up needs, loads the effect with the scene's settings
// and the user's changes, and says what the command warns of.
RenderSetUp SetUpRender(const RenderOptions& o, const RenderPlan& plan, Progress& progress,
                        FailedFrames& failed, UserMessages& messages) {
    RenderSetUp set_up;
    CheckColourNames(o.colour);
    ReadFirstForeground(plan, progress, failed, set_up);
    // A still background is read once, before the effect is set up.
    ImageInfo bg_info;
    std::optional<Image> still_bg;
    if (!o.background.empty() && !plan.bg.IsSequence())
        still_bg = ReadImage(plan.bg.Path(0), &bg_info);
    // Float unless every input is 8-bit and the output is not a float file.
    const std::string first_target = plan.out.Path(set_up.to_render.front());
    set_up.depth =
        o.depth ? o.depth
                : DefaultDepthFor(plan.out.Path(plan.all_frames.front()), set_up.fg_info, bg_info);

    const ImageInfo bg_colour_info = still_bg ? bg_info
                                              : BackgroundSequenceColour(plan, set_up.to_render);
    set_up.colour = ResolveSceneColour(o.colour, set_up.fg_info,
                                       o.background.empty() ? nullptr : &bg_colour_info);
    set_up.colour.ForegroundToWorking(set_up.first_fg);
    if (still_bg) set_up.colour.BackgroundToWorking(*still_bg);
    set_up.output_colour =
        OutputColourFor(set_up.colour, o.colour,
                        WritesIntegerSamples(first_target, FormatOf(o, plan, set_up, set_up.fg_info)),
                        plan.contact_sheet);
    if (o.verbose) {
        const std::string bg_name =
            o.background.empty() ? "" : plan.bg.Path(still_bg ? 0 : set_up.to_render.front());
        for (const std::string& line :
             set_up.colour.Describe(plan.fg.Path(set_up.to_render.front()), bg_name))
            progress.Message("velmora: " + line);
        const std::string output = DescribeOutput(first_target, set_up.colour, set_up.output_colour);
        if (!output.empty()) progress.Message("velmora: " + output);
    }

    DriverSettings settings = DriverSettingsFor(o, set_up.colour, set_up.fg_info, set_up.depth);
    // 0: a frame for each core the process may use; more frames at once
    // only wait for cores (and hold their memory).
    settings.jobs = std::min<int>(o.jobs ? o.jobs : UsableCores(), int(plan.todo.size()));
    settings.downsample = o.downsample;
    settings.jobs = JobsTheMemoryHolds(o, set_up.first_fg, still_bg, settings.jobs);
    set_up.jobs = settings.jobs;
    settings.on_show_user = [&messages](const std::string& text) { messages.Show(text); };
    settings.on_progress = [&progress](long done, long total) { progress.Iteration(done, total); };
    set_up.driver = std::make_unique<EffectDriver>(settings);
    EffectDriver& driver = *set_up.driver;
    const std::vector<std::string> preset_warnings = ApplyControlChanges(driver, plan.changes);
    const std::string uncovered =
        o.composite && still_bg ? UncoveredFrame(o, set_up.first_fg, *still_bg) : "";
    if (still_bg) driver.SetBackground(std::move(*still_bg));
    messages.Release(o.quiet ? std::vector<std::string>{}
                             : RenderWarnings(o, plan, driver, set_up, uncovered, preset_warnings));
    return set_up;
}

// The frames through the three stages: read, render (the view asked for or
// the contact sheet), write.
void RenderFrames(const RenderOptions& o, const RenderPlan& plan, RenderSetUp& set_up,
                  Progress& progress, FailedFrames& failed, PipelineStop& stop) {
    EffectDriver& driver = *set_up.driver;
    FrameStages stages;
    stages.read = [&](size_t index, long f) {
        FrameInputs inputs;
        if (index == 0) {
            inputs.foreground = std::move(set_up.first_fg);
            inputs.foreground_info = std::move(set_up.fg_info);
        } else {
            inputs.foreground = ReadImage(plan.fg.Path(f), &inputs.foreground_info);
            set_up.colour.ForegroundToWorking(inputs.foreground);
        }
        if (!o.background.empty() && plan.bg.IsSequence()) {
            inputs.background = ReadImage(plan.bg.Path(f));
            set_up.colour.BackgroundToWorking(*inputs.background);
        }
        return inputs;
    };
    // The composition in the convention of the file it goes to.
    const AlphaConvention alpha = AlphaConventionFor(plan.out.Path(plan.todo.front()));
    stages.render = [&](long f, FrameInputs inputs) {
        progress.Rendering(f);
        Image* frame_bg = inputs.background ? &*inputs.background : nullptr;
        if (!plan.contact_sheet) {
            EffectDriver::Output picture;
            picture.composition = o.composite;
            picture.alpha = alpha;
            return std::move(
                driver.RenderOutputs(std::move(inputs.foreground), frame_bg, f, {picture}).front());
        }
        // The five views, then the composition of the last.
        std::vector<EffectDriver::Output> pictures;
        std::vector<std::string> labels;
        for (const ViewChoice& v : SheetViews()) {
            pictures.push_back(EffectDriver::Output{v.value});
            labels.push_back(v.name);
        }
        pictures.push_back(EffectDriver::Output{SheetViews().back().value, true, true, alpha});
        labels.push_back(set_up.colour.raw ? std::string("Composition")
                                           : "Composition (" + set_up.colour.working + ")");
        std::vector<Image> panels =
            driver.RenderOutputs(std::move(inputs.foreground), frame_bg, f, pictures);
        panels.back() = ToStraight(std::move(panels.back()));
        return MakeContactSheet(std::move(panels), labels, o.sheet_width);
    };
    // Once no frame is left to start, what the host keeps for the next frame
    // is given back before the last files are written: the writes would
    // otherwise come on top of it at the run's peak.
    stages.all_renders_started = [] { standin::BlockCache::Shared().Release(); };
    stages.write = [&](long f, Image result, const ImageInfo& info) {
        OutputFormat format = FormatOf(o, plan, set_up, info);
        WorkingToOutput(result, set_up.colour, set_up.output_colour);
        const OIIO::ParamValueList metadata =
            OutputMetadata(info, set_up.colour, set_up.output_colour);
        format.metadata = &metadata;
        const std::string target = plan.out.Path(f);
        TempOutput temp(target);
        WriteImage(std::move(result), target, temp.Path(), format, temp.Descriptor());
        temp.Commit();
        failed.Written(f);
        progress.FrameDone();
    };
    if (plan.farm_task)
        stages.frame_failed = [&failed](long f, std::exception_ptr error) { failed.Add(f, error); };
    else
        stages.frame_failed = [&failed, &stop](long f, std::exception_ptr error) {
            failed.Keep(f, error);
            stop.Stop(error);
        };
    RunFramePipeline(set_up.to_render, set_up.jobs, stages, &stop);
}

int NothingToDo(const RenderOptions& o, const RenderPlan& plan, const RenderReport& report) {
    if (o.quiet) return kExitOk;
    if (plan.frames.empty())
        std::fprintf(Err(), "velmora: nothing to do: task %s has no frames (%zu in all)\n",
                     plan.task_text.c_str(), plan.all_frames.size());
    else
        std::fprintf(Err(), "velmora: nothing to do: every output exists (--skip-existing)\n");
    std::printf("%s\n", report.Summary(0, plan.skipped).c_str());
    return kExitOk;
}

// How an interrupted run ends: "velmora: interrupted", exit 128 + the signal.
CliError Interrupted(int sig) { return CliError("", "interrupted", 128 + sig); }

// The frames of a plan with something to do, set up, rendered and reported;
// `stop` ends the frames early.
int RenderPlanned(const RenderOptions& o, const RenderPlan& plan, RenderReport& report,
                  PipelineStop& stop) {
    Progress progress(!o.quiet && Progress::StderrIsTerminal(), long(plan.todo.size()));
    std::optional<EffectDiagnostics> diagnostics;
    diagnostics.emplace([&](const std::string& line) {
        if (o.quiet) return;
        if (std::optional<std::string> shown = report.Diagnostic(line)) progress.Message(*shown);
    });
    FailedFrames failed(progress, plan);
    UserMessages messages(progress, o.quiet);
    RenderSetUp set_up = SetUpRender(o, plan, progress, failed, messages);
    try {
        RenderFrames(o, plan, set_up, progress, failed, stop);
    } catch (...) {
        // An interrupt ends the run as interrupted, whatever failed.
        if (plan.farm_task || failed.Count() == 0 || InterruptSignal()) throw;
        failed.ThrowRunStopped();
    }
    diagnostics.reset();  // every line counted, stdout the command's again
    progress.Finish();
    if (!o.quiet) {
        const std::string summary =
            report.Summary(long(plan.todo.size()) - failed.Count(), plan.skipped);
        // A farm's log shows which chunk the task was.
        if (plan.farm_task)
            std::printf("task %s: frames %s: %s\n", plan.task_text.c_str(),
                        DescribeFrames(plan.frames).c_str(), summary.c_str());
        else
            std::printf("%s\n", summary.c_str());
    }
    if (failed.Count() > 0) throw failed.TaskFailed();
    return kExitOk;
}

}  // namespace

int RunRender(const RenderOptions& o) {
    RenderReport report(o.verbose);
    const RenderPlan plan = PlanRender(o);
    if (plan.todo.empty()) return NothingToDo(o, plan, report);

    InstallInterruptHandlers();
    PipelineStop stop;
    const InterruptWatch interrupts(
        [&stop](int sig) { stop.Stop(std::make_exception_ptr(Interrupted(sig))); });
    try {
        return RenderPlanned(o, plan, report, stop);
    } catch (...) {
        // Whatever the work ended with once interrupted, the command ends
        // as interrupted.
        if (const int sig = InterruptSignal()) throw Interrupted(sig);
        throw;
    }
}

}  // namespace velmora_cli
