#include "render_plan.h"

#include <cstdio>
#include <filesystem>

#include "driver/atomic_output.h"
#include "command_line/cli_error.h"
#include "driver/console.h"
#include "driver/effect_vocabulary.h"
#include "driver/suggestions.h"
#include "standin/user_text.h"

namespace velmora_cli {

using standin::Lower;

using namespace velmora_driver;
using namespace velmora_command_line;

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
    for (const ViewChoice& v : SheetViews())
        why += std::string(v.name) + " (" + std::to_string(v.value) + "), ";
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

// -d, --view and --task as the plan takes them. Each number is already in
// its range (velmora_options.cpp).
void PlanArguments(const RenderOptions& o, RenderPlan& plan) {
    if (o.depth != 0) CheckDepth(o.depth);
    plan.sample_type = o.datatype.empty() ? SampleType::kUnset : ParseSampleType(o.datatype, "-d");

    plan.changes = o.changes;
    CheckView(o.view);
    plan.contact_sheet = Lower(o.view) == "all";
    if (!o.view.empty() && !plan.contact_sheet)
        plan.changes.push_back({ControlChange::kSet, "View=" + o.view});

    plan.farm_task = o.task_count > 0;
    plan.task = {plan.farm_task ? o.task_index : 1, plan.farm_task ? o.task_count : 1};
    plan.task_text = std::to_string(plan.task.index) + "/" + std::to_string(plan.task.count);
    if (plan.task.index > plan.task.count)
        throw UsageError("--task", "I must be 1 to N, got '" + plan.task_text + "'; " +
                                       velmora_farm::kZeroBasedTaskHint);
}

// The inputs' frames and the task's share of them.
void PlanFrames(const RenderOptions& o, RenderPlan& plan) {
    plan.fg = FramePattern(o.foreground);
    plan.bg = FramePattern(o.background);
    plan.out = FramePattern(o.output);
    plan.all_frames = FrameList(o, plan.fg, plan.bg, plan.out);
    if (plan.all_frames.size() > 1 && !plan.out.IsSequence())
        throw UsageError("-o", "must be a pattern (#### or %04d) to hold " +
                                   std::to_string(plan.all_frames.size()) + " frames");
    plan.frames = velmora_farm::TaskFrames(plan.all_frames, plan.task);
}

// The outputs' format, and places that take them without overwriting an input.
void CheckOutputs(const RenderOptions& o, const RenderPlan& plan) {
    const FramePattern& out = plan.out;
    {
        // A folder's name has no format to tell: the file in it was meant.
        const std::string first = out.Path(plan.all_frames.front());
        std::error_code ec;
        if (fs::is_directory(first, ec))
            throw CliError(first, "is a folder, not a file: -o names the file to write (" +
                                      (fs::path(first) / "frame.png").string() +
                                      ", or a pattern such as " +
                                      (fs::path(first) / "frame.####.exr").string() + ")");
        std::string why;
        if (!IsImageFormatName(out.Path(plan.all_frames.front()), &why))
            throw UsageError(o.output, why);
        CheckCompression(out.Path(plan.all_frames.front()), o.compression);
        CheckSampleType(out.Path(plan.all_frames.front()), plan.sample_type);
    }
    for (long f : plan.frames) {
        const std::string target = out.Path(f);
        if (SameFile(target, plan.fg.Path(f)) ||
            (!o.background.empty() && SameFile(target, plan.bg.Path(f))))
            throw UsageError(target, "is also an input; refusing to overwrite it");
    }
    // Found out before any frame is rendered rather than when writing one.
    for (long f : plan.frames) CheckOutputPlace(out.Path(f));
}

// What runs killed outright (SIGKILL) left beside these outputs.
void RemoveLeftovers(const RenderPlan& plan, bool quiet) {
    std::vector<std::string> targets;
    for (long f : plan.frames) targets.push_back(plan.out.Path(f));
    const StaleTemporaries stale = RemoveStaleTemporaries(targets);
    if (!quiet)
        for (const std::string& path : stale.foreign)
            std::fprintf(Err(),
                         "velmora: %s: left in place: a temporary file of a run on another "
                         "host, which this one cannot tell is over\n",
                         path.c_str());
}

void PlanTodo(const RenderOptions& o, RenderPlan& plan) {
    std::error_code ec;
    for (long f : plan.frames)
        if (!(o.skip_existing && fs::exists(plan.out.Path(f), ec))) plan.todo.push_back(f);
    // A farm task renders the frames it has: a missing one fails alone, as a
    // damaged one does, and the task goes on.
    if (!plan.farm_task) {
        CheckInputsPresent(plan.fg, plan.todo);
        CheckInputsPresent(plan.bg, plan.todo);
    }
    plan.skipped = long(plan.frames.size() - plan.todo.size());
}

}  // namespace

RenderPlan PlanRender(const RenderOptions& o) {
    RenderPlan plan;
    PlanArguments(o, plan);
    PlanFrames(o, plan);
    CheckOutputs(o, plan);
    if (plan.frames.empty()) return plan;
    RemoveLeftovers(plan, o.quiet);
    PlanTodo(o, plan);
    return plan;
}

}  // namespace velmora_cli
