#include "serve_command.h"

#include <arpa/inet.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <CLI/CLI.hpp>

#include "command_line/cli_error.h"
#include "driver/console.h"
#include "driver/image_file.h"
#include "access.h"
#include "browser_page.h"
#include "http_server.h"
#include "command_line/scene_options.h"
#include "serve_api.h"
#include "stop_signals.h"

namespace velmora_serve {

namespace {

const velmora_driver::WholeRange kPorts{0, 65535};

// How long a stop may take before the process ends at once: a frame being
// rendered is answered first, and one a workstation renders in a second can
// take twenty on a small machine (two cores, a sanitizer's build).
constexpr std::chrono::seconds kStopGrace{30};

[[maybe_unused]] const bool kRegistered = velmora_command_line::RegisterSubcommand(
    [](CLI::App& app, velmora_command_line::NumericOptions& numbers)
        -> std::unique_ptr<velmora_command_line::Subcommand> {
        return std::make_unique<ServeCommand>(app, numbers);
    });

}  // namespace

ServeCommand::ServeCommand(CLI::App& app, velmora_command_line::NumericOptions& numbers) {
    CLI::App* s = app_ = app.add_subcommand(
        "serve", "Tune the effect in a browser: its controls and a viewer of the result.");
    SceneSettings& scene = options_.scene;
    scene_options_.Add(s, numbers, &scene,
                       {" first", "32 when an input holds more than 8 bits a sample, else 8"});
    numbers.Add(s, "--port", &options_.port, kPorts, "Port to listen on (default: a free one)");
    s->add_option("--bind", options_.bind, "Address to listen on (default 127.0.0.1)");
    s->add_flag("--open", options_.open, "Open the page in the desktop's browser");
    s->add_flag("-q,--quiet", scene.quiet, "No messages from the effect on stderr");
    s->add_flag("-v,--verbose", options_.verbose,
                "Log on stderr each frame's render as it starts and ends, and the stop");
}

bool ServeCommand::Parsed() const { return app_->parsed(); }

int ServeCommand::Run() {
    scene_options_.Finish();
    return RunServe(options_);
}

int RunServe(const ServeOptions& o) {
    using velmora_driver::UsageError;
    if (o.bind.empty()) throw UsageError("--bind", "an address is required");

    // From the start, so that every thread made from here on leaves the
    // signals to it. A stop before the server listens ends the command as
    // an interrupted render ends, by the signal's exit code: nothing was
    // served.
    StopSignals signals(kStopGrace);
    const auto interrupted = [&signals] {
        return velmora_command_line::CliError("", "interrupted", 128 + signals.Signal());
    };
    // A browser closing a connection mid-answer is no reason to stop.
    signal(SIGPIPE, SIG_IGN);

    {
        unsigned char address[16];
        if (inet_pton(AF_INET, o.bind.c_str(), address) != 1 &&
            inet_pton(AF_INET6, o.bind.c_str(), address) != 1)
            throw UsageError("--bind",
                             "expected an IP address such as 127.0.0.1, got '" + o.bind + "'");
    }
    // Frames are converted and encoded on the thread that asked for them:
    // handing a frame's rows to the image library's thread pool costs more
    // than converting them, up to a hundred milliseconds on a busy machine.
    // The effect renders on the host's threads, not the library's.
    velmora_driver::UseImageThreads(1);

    // The port is taken first, so that nothing of the effect is shown when
    // it is not free.
    HttpServer server;
    const int port = server.Bind(o.bind, o.port);
    // Reading a large scene takes seconds: a stop gives it up.
    std::unique_ptr<LookSession> session;
    try {
        session = std::make_unique<LookSession>(o.scene, &signals.Stopping());
    } catch (const velmora_driver::ReadStopped&) {
        throw interrupted();
    }
    if (signals.Signal()) throw interrupted();
    session->LogRenders(o.verbose);
    Access access(NewToken(), o.bind, port);
    ServeApi api(*session, access);

    std::atomic<bool> listening_ended{false};
    bool listened = false;
    std::thread listener([&] {
        listened = server.Run(api);
        listening_ended = true;
        signals.Wake();
    });
    // A stop before the server listens would be lost: the server is stopped
    // once it does, or has given up.
    while (!server.Running() && !listening_ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The address is printed once requests are answered.
    const bool serving = !signals.Signal();
    std::optional<BrowserPage> page;
    if (serving) {
        std::printf("%s\n", access.OpeningUrl().c_str());
        std::fflush(stdout);
        // Removed when the server stops: by then the browser has read it,
        // and its ticket is void.
        if (o.open) {
            try {
                page.emplace(BrowserPageBase(), access.TicketUrl());
                OpenInBrowser(page->Path());
            } catch (const velmora_driver::DriverError& e) {
                std::fprintf(velmora_driver::Err(), "velmora: %s: %s\n", e.What().c_str(),
                             e.Why().c_str());
            }
        }
    }

    signals.WaitForStop();
    if (o.verbose && serving && signals.Signal())
        std::fprintf(velmora_driver::Err(),
                     "velmora: %s: stopping; the requests being answered are finished first\n",
                     signals.Signal() == SIGINT ? "SIGINT" : "SIGTERM");
    server.Stop();
    listener.join();
    if (!serving) throw interrupted();
    if (!listened) throw velmora_command_line::CliError("serve", "the server stopped listening");
    return velmora_command_line::kExitOk;
}

}  // namespace velmora_serve
