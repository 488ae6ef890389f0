// velmora: renders image files through the Velmora plug-in the way a
// compositing host does, and shows what the host would show of it.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "command_line/cli_error.h"
#include "command_line/misspelt_arguments.h"
#include "driver/console.h"
#include "driver/worker_threads.h"
#include "velmora_options.h"

using namespace velmora_cli;

namespace {

int Fail(const std::string& what, const std::string& why, int code) {
    std::fflush(stdout);
    if (what.empty())
        std::fprintf(Err(), "velmora: %s\n", why.c_str());
    else
        std::fprintf(Err(), "velmora: %s: %s\n", what.c_str(), why.c_str());
    return code;
}

int RunCommand(int argc, char** argv) {
    InitConsole();
    const auto line = std::make_unique<CommandLine>();
    CLI::App& app = line->app;
    bool show_version = false;
    try {
        line->Parse(argc, argv);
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
        // A misspelt word is what the user needs to hear of first: CLI11
        // would report a required option missing before it.
        DriverError misspelt("", "");
        if (FindMisspelt(app, argc, argv, &misspelt))
            return Fail(misspelt.What(), misspelt.Why(), kExitUsage);
        const std::string sub = SubcommandNamed(app, argc, argv);
        std::string why = e.what();
        if (why.empty()) why = "invalid arguments";
        return Fail(sub.empty() ? "usage" : sub,
                    why + " (see velmora " + (sub.empty() ? "" : sub + " ") + "--help)", kExitUsage);
    } catch (const DriverError& e) {  // a number outside its option's range
        return Fail(e.What(), e.Why(), ExitCodeOf(e));
    }

    try {
        if (show_version) return RunVersion();
        return line->Run();
    } catch (const DriverError& e) {
        return Fail(e.What(), e.Why(), ExitCodeOf(e));
    } catch (const std::bad_alloc&) {
        return Fail("", "out of memory", kExitFailure);
    } catch (const std::exception& e) {
        return Fail("", e.what(), kExitFailure);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // First, so that it goes last, whichever way the command ends: by then
    // every thread of the command's own is joined and no task arena is left.
    velmora_driver::WorkerThreads workers;
    return RunCommand(argc, argv);
}
