#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>

#include "driver/console.h"
#include "farm_task.h"
#include "driver/atomic_output.h"
#include "standin/blocks.h"
#include "driver/cli_error.h"
#include "commands.h"
#include "driver/composite.h"
#include "contact_sheet.h"
#include "effect_diagnostics.h"
#include "driver/effect_driver.h"
#include "driver/effect_vocabulary.h"
#include "effect_messages.h"
#include "frame_pipeline.h"
#include "ineffective_options.h"
#include "driver/image_file.h"
#include "driver/image_ops.h"
#include "driver/render_memory.h"
#include "driver/suggestions.h"
#include "progress.h"
#include "render_report.h"
#include "driver/scene_options.h"
#include "driver/sequence.h"
#include "driver/text.h"

namespace velmora_cli {

namespace {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec) return true;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// --view as the user typed it: a view's name or number, or all. Throws a
// usage error naming --view, with the names it takes.
void CheckView(const std::string& view) {
    if (view.empty() || Lower(view) == "all") return;
    std::vector<std::string> names;
    for (const ViewChoice& v : SheetViews()) {
        if (Lower(view) == Lower(v.name) || view == std::to_string(v.value)) return;
        names.push_back(v.name);
    }
    std::string why = "'" + view + "' is not a view; --view takes ";
    for (const ViewChoice& v : SheetViews()) why += std::string(v.name) + " (" + std::to_string(v.value) + "), ";
    why += "or all (the contact sheet)";
    names.push_back("all");
    if (Lower(view).rfind("comp", 0) == 0)
        why += "; the composition is not a view of the effect: --composite writes it";
    const std::string near = DidYouMean(view, names, "'");
    if (!near.empty()) why += "; " + near;
    throw UsageError("--view", why);
}

// The frames to render: those the inputs give, else one frame.
std::vector<long> FrameList(const RenderOptions& o, const FramePattern& fg, const FramePattern& bg,
                            const FramePattern& out) {
    std::vector<long> frames = InputFrames(o.frames, fg, bg);
    if (!frames.empty()) return frames;
    if (out.IsSequence())
        throw UsageError("--frames", "needed to number the output when the inputs are stills");
    return {0};
}

// What the effect shows the user, and what the command adds to it.
void ShowUser(Progress& progress, const std::string& text) {
    progress.Message("velmora: " + text);
    const std::string advice = AdviceAfter(text);
    if (!advice.empty()) progress.Message("velmora: " + advice);
}

}  // namespace

namespace {

// Frames at once as many as asked (or, for --jobs 0, as fit), or a refusal
// naming the memory they need and what lowers it, before anything is set up.
int JobsTheMemoryHolds(const RenderOptions& o, const Image& fg, const std::optional<Image>& still_bg,
                       int jobs) {
    const double available = AvailableBytes();
    if (available < 0) return jobs;  // unknown: no reason to refuse
    const long long ds = o.downsample;
    FrameMemory frame;
    frame.foreground_pixels = (long long)fg.width * fg.height;
    frame.background_pixels =
        o.background.empty() ? 0 : still_bg ? (long long)still_bg->width * still_bg->height
                                             : frame.foreground_pixels;
    frame.render_pixels = ((fg.width + ds - 1) / ds) * ((fg.height + ds - 1) / ds);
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
    smaller.render_pixels = ((fg.width + more - 1) / more) * ((fg.height + more - 1) / more);
    lower += "--downsample " + std::to_string(more) + " about " +
             DescribeBytes(RenderBytes(smaller, 1)) + (jobs > 1 ? " with --jobs 1" : "");
    throw CliError("render", "needs about " + DescribeBytes(need) + " of memory for " +
                                 std::to_string(jobs) + (jobs == 1 ? " frame" : " frames") +
                                 " of " + std::to_string(fg.width) + "x" +
                                 std::to_string(fg.height) + " at once, " +
                                 DescribeBytes(available) + " available: " + lower);
}

}  // namespace

int RunRender(const RenderOptions& o) {
    RenderReport report(o.verbose);
    // ---------------------------------------------------------------- arguments
    // Each number is already in its range (command_line.cpp).
    if (o.depth != 0) CheckDepth(o.depth);
    const SampleType sample_type =
        o.datatype.empty() ? SampleType::kUnset : ParseSampleType(o.datatype, "-d");

    std::vector<ControlChange> changes = o.changes;
    CheckView(o.view);
    const bool contact_sheet = Lower(o.view) == "all";
    if (!o.view.empty() && !contact_sheet)
        changes.push_back({ControlChange::kSet, "View=" + o.view});

    const bool farm_task = o.task_count > 0;
    const velmora_farm::FarmTask task{farm_task ? o.task_index : 1, farm_task ? o.task_count : 1};
    const std::string task_text = std::to_string(task.index) + "/" + std::to_string(task.count);
    if (task.index > task.count)
        throw UsageError("--task", "I must be 1 to N, got '" + task_text + "'; " +
                                       velmora_farm::kZeroBasedTaskHint);

    const FramePattern fg(o.foreground), bg(o.background), out(o.output);
    const std::vector<long> all_frames = FrameList(o, fg, bg, out);
    if (all_frames.size() > 1 && !out.IsSequence())
        throw UsageError("-o", "must be a pattern (#### or %04d) to hold " +
                                   std::to_string(all_frames.size()) + " frames");
    const std::vector<long> frames = velmora_farm::TaskFrames(all_frames, task);
    {
        std::string why;
        if (!IsImageFormatName(out.Path(all_frames.front()), &why)) throw UsageError(o.output, why);
        CheckCompression(out.Path(all_frames.front()), o.compression);
        CheckSampleType(out.Path(all_frames.front()), sample_type);
    }
    for (long f : frames) {
        const std::string target = out.Path(f);
        if (SameFile(target, fg.Path(f)) || (!o.background.empty() && SameFile(target, bg.Path(f))))
            throw UsageError(target, "is also an input; refusing to overwrite it");
    }
    // Found out before any frame is rendered rather than when writing one.
    for (long f : frames) CheckOutputPlace(out.Path(f));
    if (frames.empty()) {
        if (!o.quiet) {
            std::fprintf(Err(), "velmora: nothing to do: task %s has no frames (%zu in all)\n",
                         task_text.c_str(), all_frames.size());
            std::printf("%s\n", report.Summary(0, 0).c_str());
        }
        return kExitOk;
    }

    {
        // What runs killed outright (SIGKILL) left beside these targets.
        std::vector<std::string> targets;
        for (long f : frames) targets.push_back(out.Path(f));
        const StaleTemporaries stale = RemoveStaleTemporaries(targets);
        if (!o.quiet)
            for (const std::string& path : stale.foreign)
                std::fprintf(Err(),
                             "velmora: %s: left in place: a temporary file of a run on another "
                             "host, which this one cannot tell is over\n",
                             path.c_str());
    }

    std::vector<long> todo;
    std::error_code ec;
    for (long f : frames)
        if (!(o.skip_existing && fs::exists(out.Path(f), ec))) todo.push_back(f);
    // A farm task renders the frames it has: a missing one fails alone, as a
    // damaged one does, and the task goes on.
    if (!farm_task) {
        CheckInputsPresent(fg, todo);
        CheckInputsPresent(bg, todo);
    }
    const long skipped = long(frames.size() - todo.size());
    if (todo.empty()) {
        if (!o.quiet) {
            std::fprintf(Err(), "velmora: nothing to do: every output exists (--skip-existing)\n");
            std::printf("%s\n", report.Summary(0, skipped).c_str());
        }
        return kExitOk;
    }

    // ---------------------------------------------------------------- effect
    InstallInterruptHandlers();
    Progress progress(!o.quiet && Progress::StderrIsTerminal(), long(todo.size()));
    std::optional<EffectDiagnostics> diagnostics;
    diagnostics.emplace([&](const std::string& line) {
        if (o.quiet) return;
        if (std::optional<std::string> shown = report.Diagnostic(line)) progress.Message(*shown);
    });

    // A farm task renders what it can: each failed frame is reported as it
    // fails and the others go on; the last line lists the failed frames, so
    // the task can be run again with --skip-existing.
    std::mutex failed_mutex;
    std::vector<long> failed;
    auto frame_failed = [&](long f, std::exception_ptr error) {
        std::string line = "velmora: frame " + std::to_string(f) + ": ";
        try {
            std::rethrow_exception(error);
        } catch (const CliError& e) {
            line = "velmora: " + e.What() + ": " + e.Why();
        } catch (const std::bad_alloc&) {
            line += "out of memory";
        } catch (const std::exception& e) {
            line += e.what();
        }
        std::lock_guard<std::mutex> lock(failed_mutex);
        failed.push_back(f);
        progress.Message(line);
    };
    auto task_failed = [&] {
        std::sort(failed.begin(), failed.end());
        return CliError("task " + task_text, std::to_string(failed.size()) + " of " +
                                                 std::to_string(todo.size()) +
                                                 " frames failed: " + DescribeFrames(failed));
    };

    // The scene gamma comes from the first frame's file: for a farm task, the
    // first of its frames that reads.
    ImageInfo fg_info;
    Image first_fg;
    size_t first = 0;
    for (;; ++first) {
        if (first == todo.size()) {
            progress.Finish();
            throw task_failed();
        }
        try {
            first_fg = ReadImage(fg.Path(todo[first]), &fg_info);
            break;
        } catch (const CliError&) {
            if (!farm_task) throw;
            frame_failed(todo[first], std::current_exception());
        }
    }
    const std::vector<long> to_render(todo.begin() + long(first), todo.end());
    // Nothing to wrap: said once, from the first frame.
    const bool opaque_foreground = Opaque(first_fg);
    // A still background is read once, before the effect is set up.
    ImageInfo bg_info;
    std::optional<Image> still_bg;
    if (!o.background.empty() && !bg.IsSequence()) still_bg = ReadImage(bg.Path(0), &bg_info);
    // Float unless every input is 8-bit and the output is not a float file.
    const int depth =
        o.depth ? o.depth : DefaultDepthFor(out.Path(all_frames.front()), fg_info, bg_info);

    // Messages of the set-up wait until the request has proved valid.
    std::mutex shown_mutex;
    std::vector<std::string> shown, pending;
    bool ready = false;
    DriverSettings settings = DriverSettingsFor(o, fg_info, depth);
    // 0: a frame for each core the process may use; more frames at once
    // only wait for cores (and hold their memory).
    settings.jobs = std::min<int>(o.jobs ? o.jobs : UsableCores(), int(todo.size()));
    settings.downsample = o.downsample;
    settings.jobs = JobsTheMemoryHolds(o, first_fg, still_bg, settings.jobs);
    settings.on_show_user = [&](const std::string& text) {
        // Each message once, however many frames repeat it.
        std::lock_guard<std::mutex> lock(shown_mutex);
        if (o.quiet || std::find(shown.begin(), shown.end(), text) != shown.end()) return;
        shown.push_back(text);
        if (ready)
            ShowUser(progress, text);
        else
            pending.push_back(text);
    };
    settings.on_progress = [&](long done, long total) { progress.Iteration(done, total); };
    EffectDriver driver(settings);
    const std::vector<std::string> preset_warnings = ApplyControlChanges(driver, changes);
    // A composition the plate does not cover: said, not left to be found.
    std::string uncovered;
    if (o.composite && still_bg) {
        const Placement placement = Place(LayoutOf(o), first_fg.width, first_fg.height,
                                          still_bg->width, still_bg->height);
        const std::string where = UncoveredByPlate(placement, still_bg->width, still_bg->height);
        if (!where.empty())
            uncovered = "the background does not cover the composition's " +
                        std::to_string(placement.width) + "x" + std::to_string(placement.height) +
                        " frame: " + where + " are left transparent (--background-offset, --size)";
    }
    if (still_bg) driver.SetBackground(std::move(*still_bg));
    {
        std::lock_guard<std::mutex> lock(shown_mutex);
        ready = true;
        for (const std::string& text : pending) ShowUser(progress, text);
        if (!o.quiet) {
            std::vector<std::string> warnings =
                IneffectiveRenderOptions(o, o.background_offset_given);
            for (auto more : {IneffectiveSettings(driver, changes, contact_sheet),
                              IneffectiveSceneGamma(driver, o.scene_gamma.has_value(), 0)})
                warnings.insert(warnings.end(), more.begin(), more.end());
            if (opaque_foreground)
                warnings.push_back(fg.Path(to_render.front()) +
                                   " is opaque everywhere: the wrap follows the foreground's edges "
                                   "and there are none, so it renders as it is (a keyed or cut-out "
                                   "layer has transparency)");
            if (!uncovered.empty()) warnings.push_back(uncovered);
            warnings.insert(warnings.end(), preset_warnings.begin(), preset_warnings.end());
            const std::string unsorted = out.UnsortedNames(all_frames);
            if (!unsorted.empty()) warnings.push_back(unsorted);
            for (const std::string& warning : warnings)
                progress.Message("velmora: warning: " + warning);
        }
    }

    // ---------------------------------------------------------------- frames
    FrameStages stages;
    stages.read = [&](size_t index, long f) {
        FrameInputs inputs;
        if (index == 0) {
            inputs.foreground = std::move(first_fg);
            inputs.foreground_info = std::move(fg_info);
        } else {
            inputs.foreground = ReadImage(fg.Path(f), &inputs.foreground_info);
        }
        if (!o.background.empty() && bg.IsSequence()) inputs.background = ReadImage(bg.Path(f));
        return inputs;
    };
    // The composition in the convention of the file it goes to.
    const AlphaConvention alpha = AlphaConventionFor(out.Path(todo.front()));
    stages.render = [&](long f, FrameInputs inputs) {
        progress.Rendering(f);
        Image* frame_bg = inputs.background ? &*inputs.background : nullptr;
        if (!contact_sheet) {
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
        labels.push_back("Composition");
        std::vector<Image> panels =
            driver.RenderOutputs(std::move(inputs.foreground), frame_bg, f, pictures);
        panels.back() = ToStraight(std::move(panels.back()));
        return MakeContactSheet(std::move(panels), labels, o.sheet_width);
    };
    // Once no frame is left to start, what the host keeps for the next frame
    // is given back before the last files are written: the writes would
    // otherwise come on top of it at the run's peak.
    stages.all_renders_started = [] { standin::BlockCache::Shared().Release(); };
    const PF_RationalScale scale{1, A_u_long(o.downsample)};
    stages.write = [&](long f, Image result, const ImageInfo& info) {
        OutputFormat format;
        format.depth = depth;
        format.sample_type = sample_type;
        format.foreground_type = StoredSampleType(info);
        format.compression = o.compression;
        // The foreground's display window, at the render's resolution.
        format.origin_x = int(standin::ScalePosition(info.origin_x, scale));
        format.origin_y = int(standin::ScalePosition(info.origin_y, scale));
        format.metadata = &info.metadata;
        const std::string target = out.Path(f);
        TempOutput temp(target);
        WriteImage(std::move(result), target, temp.Path(), format, temp.Descriptor());
        temp.Commit();
        progress.FrameDone();
    };
    if (farm_task) stages.frame_failed = frame_failed;
    RunFramePipeline(to_render, settings.jobs, stages);
    diagnostics.reset();  // every line counted, stdout the command's again
    progress.Finish();
    if (!o.quiet) {
        const std::string summary = report.Summary(long(todo.size() - failed.size()), skipped);
        // A farm's log shows which chunk the task was.
        if (farm_task)
            std::printf("task %s: frames %s: %s\n", task_text.c_str(),
                        DescribeFrames(frames).c_str(), summary.c_str());
        else
            std::printf("%s\n", summary.c_str());
    }
    if (!failed.empty()) throw task_failed();
    return kExitOk;
}

}  // namespace velmora_cli
