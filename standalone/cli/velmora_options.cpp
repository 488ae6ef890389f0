#include "velmora_options.h"

#include "command_line/cli_error.h"
#include "farm_task.h"
#include "driver/image_file.h"
#include "standin/iterate.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

namespace {

// The ranges of the numbers only one command takes (the shared ones are in
// scene_options.h).
const WholeRange kJobs{0, 64};  // 0: as many as useful
const WholeRange kSheetWidth{0, kMaxImageSide};
const WholeRange kDownsample{1, 64};
const WholeRange kTask{1, velmora_farm::kMaxTasks};
const WholeRange kBenchSide{1, kMaxImageSide};
const WholeRange kBenchFrames{1, 10000};

}  // namespace

void CommandLine::Parse(int argc, char** argv) {
    app.parse(argc, argv);
    render_scene.Finish();
    params.changes = params_controls.InOrder();
    click.changes = click_controls.InOrder();
    bench.changes = bench_controls.InOrder();
}

CommandLine::CommandLine() {
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "velmora " VELMORA_VERSION,
                         "Print the command's version and the plug-in's, and exit");

    CLI::App* r = render_command = app.add_subcommand("render", "Render frames through the effect.");
    render_scene.Add(
        r, numbers, &render,
        {"",
         "32 when an input holds more than 8 bits a sample or the output is a float format (EXR, "
         "HDR), else 8",
         true},
        [&] {
            r->add_option("-o,--output", render.output, "Output image; a pattern for several frames")
                ->required();
            r->add_option("--view", render.view,
                          "View to render (Background, Wrap Matte, Wrap Solo, Wrap on Black, Final "
                          "Composite), or 'all' for a contact sheet of the five and the composition");
            r->add_flag("--composite", render.composite,
                        "Write what the composition shows: the effect's layer over the background "
                        "layer, with the Over of the output's alpha convention");
        });
    r->add_option("-d,--datatype", render.datatype,
                  "Output file samples: uint8, uint16, half or float (default: the "
                  "foreground's where the format holds them, else the render depth's; a float "
                  "render to DPX is 10-bit)");
    r->add_option("--compression", render.compression,
                  "Output compression, e.g. zip, piz, dwaa:45 (default: the format's own)");
    numbers.Add(r, "--downsample", &render.downsample, kDownsample, "Render at 1/N resolution");
    numbers.Add(r, "--jobs", &render.jobs, kJobs,
                "Frames rendered at once (0: as many as useful, one per core up to the frames)");
    numbers.Add(r, "--sheet-width", &render.sheet_width, kSheetWidth,
                "The contact sheet's widest, panels scaled down to fit (default 3840; 0: "
                "panels at full size)");
    r->add_flag("--skip-existing", render.skip_existing, "Skip frames whose output exists");
    numbers.AddPair(r, "--task", "I/N", "/", &render.task_index, &render.task_count, kTask,
                    "Render the I-th of N contiguous chunks of the frames (a farm's job array "
                    "task, counting from 1)",
                    velmora_farm::kZeroBasedTaskHint);
    CLI::Option* quiet = r->add_flag("-q,--quiet", render.quiet,
                                     "No progress bar, messages from the effect or summary");
    r->add_flag("-v,--verbose", render.verbose,
                "Show the effect's diagnostic lines (each once), which are otherwise counted")
        ->excludes(quiet);

    CLI::App* p = params_command =
        app.add_subcommand("params", "List the controls as the host shows them.");
    params_controls.Add(p, " first");
    p->add_option("--save-preset", params.save_preset,
                  "Write the controls' settings to a preset file instead of listing them");
    CLI::Option* json = p->add_flag("--json", params.json, "JSON array, one object per control");
    p->add_flag("--explain", params.explain,
                "What each control does, its unit and range, one line each")
        ->excludes(json);
    p->add_flag("--foreground-collapse", params.foreground_collapse,
                "Collapse transformations on the effect's layer (the default)");
    p->add_flag_callback(
        "--uncollapsed,--foreground-uncollapsed", [this] { params.foreground_collapse = false; },
        "The effect's layer without collapsed transformations, as the host warns of it");
    p->add_flag("--background-collapse", params.background_collapse,
                "A background layer, chosen as Background Layer, with collapsed transformations");
    p->add_flag("-q,--quiet", params.quiet, "No messages from the effect");
    p->add_option("--plugin", params.plugin, "Plug-in module to load");

    CLI::App* c = click_command = app.add_subcommand("click", "Press a button or toggle a checkbox.");
    c->add_option("label", click.label, "Label of the button or checkbox")->required();
    click_controls.Add(c, " first");
    numbers.Add(c, "--scene-gamma", &click.scene_gamma, kSceneGamma,
                "Working-space gamma of the composition");
    c->add_flag("--foreground-collapse", click.foreground_collapse,
                "Collapse transformations on the effect's layer (the default)");
    c->add_flag_callback(
        "--uncollapsed,--foreground-uncollapsed", [this] { click.foreground_collapse = false; },
        "The effect's layer without collapsed transformations, as the host warns of it");
    c->add_flag("--background-collapse", click.background_collapse,
                "A background layer, chosen as Background Layer, with collapsed transformations");
    c->add_flag("-q,--quiet", click.quiet, "No messages from the effect's set-up");
    c->add_option("--plugin", click.plugin, "Plug-in module to load");

    CLI::App* a = about_command = app.add_subcommand("about", "Show the effect's about text.");
    a->add_option("--plugin", about.plugin, "Plug-in module to load");

    CLI::App* pl = pipl_command =
        app.add_subcommand("pipl", "Decode a plug-in resource description.");
    pl->add_option("file", pipl.file,
                   "Resource file (default: the one beside the module velmora loads)");

    CLI::App* pr = preferences_command = app.add_subcommand(
        "preferences", "Show the preferences file and what it holds (Silence Warnings).");
    pr->add_flag("--reset", preferences.reset,
                 "Remove Velmora's entries (the warning shows again); other entries stay");

    CLI::App* b = bench_command = app.add_subcommand("bench", "Time frames of a synthetic scene.");
    numbers.AddPair(b, "--size", "WxH", "xX", &bench.width, &bench.height, kBenchSide,
                    "Frame size (default 1920x1080)");
    numbers.Add(b, "--frames", &bench.frames, kBenchFrames, "Frames to time (default 10)");
    numbers.Add(b, "--depth", &bench.depth, kDepths, "8 or 32 (default 32)");
    numbers.Add(b, "--threads", &bench.threads, kThreads,
                "Threads of the host's iterate suites (0: all)");
    b->add_option("--view", bench.view, "View to render");
    bench_controls.Add(b, "");
    b->add_flag("--json", bench.json, "Figures as one JSON object");
    b->add_option("--plugin", bench.plugin, "Plug-in module to load");

    for (SubcommandMaker make : RegisteredSubcommands()) registered.push_back(make(app, numbers));
}

int CommandLine::Run() const {
    if (render_command->parsed()) return RunRender(render);
    if (params_command->parsed()) return RunParams(params);
    if (click_command->parsed()) return RunClick(click);
    if (about_command->parsed()) return RunAbout(about);
    if (pipl_command->parsed()) return RunPipl(pipl);
    if (bench_command->parsed()) return RunBench(bench);
    if (preferences_command->parsed()) return RunPreferences(preferences);
    for (const std::unique_ptr<Subcommand>& command : registered)
        if (command->Parsed()) return command->Run();
    throw UsageError("usage", "a command is required (see velmora --help)");
}

}  // namespace velmora_cli
