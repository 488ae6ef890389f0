// velmora: renders image files through the Velmora plug-in the way a
// compositing host does, and shows what the host would show of it.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "console.h"
#include "cli_error.h"
#include "commands.h"

using namespace velmora_cli;

namespace {

// --set and --preset of one command. Their occurrences, in the order given,
// become the command's changes of the controls, so a later --set overrides
// a preset and a later preset the --set flags before it.
class ControlOptions {
   public:
    void Add(CLI::App* app, const std::string& when) {
        app_ = app;
        set_ =
            app->add_option("--set", sets_, "Set a control" + when + ": LABEL=VALUE (repeatable)");
        preset_ = app->add_option("--preset", presets_,
                                  "Apply a preset file's controls" + when + " (repeatable)");
    }
    std::vector<ControlChange> InOrder() const {
        std::vector<ControlChange> changes;
        size_t s = 0, p = 0;
        for (const CLI::Option* o : app_->parse_order()) {
            if (o == set_ && s < set_->results().size())
                changes.push_back({ControlChange::kSet, set_->results()[s++]});
            else if (o == preset_ && p < preset_->results().size())
                changes.push_back({ControlChange::kPreset, preset_->results()[p++]});
        }
        return changes;
    }

   private:
    CLI::App* app_ = nullptr;
    CLI::Option* set_ = nullptr;
    CLI::Option* preset_ = nullptr;
    std::vector<std::string> sets_, presets_;
};

int Fail(const std::string& what, const std::string& why, int code) {
    std::fflush(stdout);
    std::fprintf(Err(), "velmora: %s: %s\n", what.c_str(), why.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    InitConsole();
    CLI::App app{"Renders image files through the Velmora light-wrap effect.", "velmora"};
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "velmora " VELMORA_VERSION,
                         "Print the command's version and the plug-in's, and exit");

    RenderOptions render;
    CLI::App* r = app.add_subcommand("render", "Render frames through the effect.");
    r->add_option("-f,--foreground", render.foreground,
                  "Foreground image (the layer the effect sits on); '#' or %04d for a sequence")
        ->required();
    r->add_option("-b,--background", render.background,
                  "Background image, chosen as Background Layer (a still serves every frame)");
    r->add_option("-o,--output", render.output, "Output image; a pattern for several frames")
        ->required();
    r->add_option("--view", render.view,
                  "View to render (Background, Wrap Matte, Wrap Solo, Wrap on Black, Final "
                  "Composite), or 'all' for a contact sheet of the five");
    ControlOptions render_controls;
    render_controls.Add(r, "");
    r->add_option("--depth", render.depth,
                  "Render depth: 8 or 32 (default: from the output format)");
    r->add_option("-d,--datatype", render.datatype,
                  "Output file samples: uint8, uint16, half or float (default: an EXR keeps "
                  "the foreground's half or float, other files follow the render depth)");
    r->add_option("--compression", render.compression,
                  "Output compression, e.g. zip, piz, dwaa:45 (default: the format's own)");
    r->add_option("--scene-gamma", render.scene_gamma,
                  "Working-space gamma of the composition (default: 2.2 for display-encoded "
                  "foregrounds, 1.0 for linear ones)");
    r->add_option("--downsample", render.downsample, "Render at 1/N resolution");
    r->add_option("--threads", render.threads, "Threads of the host's iterate suites (0: all)");
    r->add_option("--jobs", render.jobs, "Frames rendered at once");
    r->add_option("--background-offset", render.background_offset,
                  "X,Y: where the background layer's origin lies in the composition");
    r->add_flag("--background-collapse", render.background_collapse,
                "Collapse transformations on the background layer");
    r->add_flag("--foreground-collapse", render.foreground_collapse,
                "Collapse transformations on the foreground layer");
    r->add_option("--frames", render.frames, "Frame range A-B");
    r->add_flag("--skip-existing", render.skip_existing, "Skip frames whose output exists");
    CLI::Option* quiet = r->add_flag("-q,--quiet", render.quiet,
                                     "No progress bar, messages from the effect or summary");
    r->add_flag("-v,--verbose", render.verbose,
                "Show the effect's diagnostic lines (each once), which are otherwise counted")
        ->excludes(quiet);
    r->add_option("--plugin", render.plugin, "Plug-in module to load");

    ParamsOptions params;
    CLI::App* p = app.add_subcommand("params", "List the controls as the host shows them.");
    ControlOptions params_controls;
    params_controls.Add(p, " first");
    p->add_option("--save-preset", params.save_preset,
                  "Write the controls' settings to a preset file instead of listing them");
    p->add_flag("--json", params.json, "JSON array, one object per control");
    p->add_option("--plugin", params.plugin, "Plug-in module to load");

    ClickOptions click;
    CLI::App* c = app.add_subcommand("click", "Press a button or toggle a checkbox.");
    c->add_option("label", click.label, "Label of the button or checkbox")->required();
    ControlOptions click_controls;
    click_controls.Add(c, " first");
    c->add_option("--scene-gamma", click.scene_gamma, "Working-space gamma of the composition");
    c->add_flag("--foreground-collapse", click.foreground_collapse,
                "Collapse transformations on the effect's layer");
    c->add_option("--plugin", click.plugin, "Plug-in module to load");

    AboutOptions about;
    CLI::App* a = app.add_subcommand("about", "Show the effect's about text.");
    a->add_option("--plugin", about.plugin, "Plug-in module to load");

    PiplOptions pipl;
    CLI::App* pl = app.add_subcommand("pipl", "Decode a plug-in resource description.");
    pl->add_option("file", pipl.file,
                   "Resource file (default: the one beside the module velmora loads)");

    BenchOptions bench;
    CLI::App* b = app.add_subcommand("bench", "Time frames of a synthetic scene.");
    b->add_option("--size", bench.size, "Frame size WxH (default 1920x1080)");
    b->add_option("--frames", bench.frames, "Frames to time (default 10)");
    b->add_option("--depth", bench.depth, "8 or 32 (default 32)");
    b->add_option("--threads", bench.threads, "Threads of the host's iterate suites (0: all)");
    b->add_option("--view", bench.view, "View to render");
    ControlOptions bench_controls;
    bench_controls.Add(b, "");
    b->add_flag("--json", bench.json, "Figures as one JSON object");
    b->add_option("--plugin", bench.plugin, "Plug-in module to load");

    bool show_version = false;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // A command's usage line names it as it is typed: "velmora render".
        const CLI::App* shown = nullptr;
        for (const CLI::App* sub : app.get_subcommands()) shown = sub;
        std::printf("%s", shown ? shown->help(app.get_name()).c_str() : app.help().c_str());
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::printf("%s", app.help("", CLI::AppFormatMode::All).c_str());
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        show_version = true;
    } catch (const CLI::ParseError& e) {
        std::string where = "usage";
        for (const CLI::App* sub : app.get_subcommands()) where = sub->get_name();
        std::string why = e.what();
        if (why.empty()) why = "invalid arguments";
        return Fail(where, why + " (see velmora --help)", kExitUsage);
    }

    render.changes = render_controls.InOrder();
    params.changes = params_controls.InOrder();
    click.changes = click_controls.InOrder();
    bench.changes = bench_controls.InOrder();

    try {
        if (show_version) return RunVersion();
        if (r->parsed()) return RunRender(render);
        if (p->parsed()) return RunParams(params);
        if (c->parsed()) return RunClick(click);
        if (a->parsed()) return RunAbout(about);
        if (pl->parsed()) return RunPipl(pipl);
        if (b->parsed()) return RunBench(bench);
        return Fail("usage", "a command is required (see velmora --help)", kExitUsage);
    } catch (const CliError& e) {
        return Fail(e.What(), e.Why(), e.Code());
    } catch (const std::bad_alloc&) {
        return Fail("velmora", "out of memory", kExitFailure);
    } catch (const std::exception& e) {
        return Fail("velmora", e.what(), kExitFailure);
    }
}
