#include "serve_command.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

namespace velmora_serve {

namespace {

// SIGINT and SIGTERM, taken by a thread of their own from the start: every
// thread made after it (the host's, the server's) inherits the blocked
// mask. One that comes while the scene is still being read ends the process
// at once, by the signal, since nothing is served or written yet and reading
// a large input takes seconds; once the server is serving, one stops it
// (exit code 0).
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        waiter_ = std::thread([this] { Wait(); });
    }
    ~StopSignals() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        // The waiter is in sigwait or has returned; either way this ends it.
        pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on a signal ends WaitForStop instead of the process.
    void Serving() {
        std::lock_guard<std::mutex> lock(mutex_);
        serving_ = true;
    }
    // Until a signal, or Wake.
    void WaitForStop() {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_.wait(lock, [this] { return stopping_; });
    }
    // From any thread.
    void Wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stop_.notify_all();
    }

private:
    void Wait() {
        int sig = 0;
        while (sigwait(&set_, &sig) != 0) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
        if (!serving_) {
            // The process ends by the signal's own action, as one that came
            // a moment earlier would have ended it (130, 143): no thread
            // is left to wind down, and nothing was served.
            signal(sig, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            raise(sig);
            _exit(128 + sig);
        }
        stopping_ = true;
        stop_.notify_all();
    }

    sigset_t set_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool serving_ = false, stopping_ = false, closing_ = false;
    std::thread waiter_;
};

const velmora_driver::WholeRange kPorts{0, 65535};

[[maybe_unused]] const bool kRegistered = velmora_driver::RegisterSubcommand(
    [](CLI::App& app, velmora_driver::NumericOptions& numbers)
        -> std::unique_ptr<velmora_driver::Subcommand> {
        return std::make_unique<ServeCommand>(app, numbers);
    });

}  // namespace

ServeCommand::ServeCommand(CLI::App& app, velmora_driver::NumericOptions& numbers) {
    CLI::App* s = app_ = app.add_subcommand(
        "serve", "Tune the effect in a browser: its controls and a viewer of the result.");
    SceneSettings& scene = options_.scene;
    scene_options_.Add(s, numbers, &scene, {" first", "32 when an input holds more than 8 bits a sample, else 8"});
    numbers.Add(s, "--port", &options_.port, kPorts, "Port to listen on (default: a free one)");
    s->add_option("--bind", options_.bind, "Address to listen on (default 127.0.0.1)");
    s->add_flag("--open", options_.open, "Open the page in the desktop's browser");
    s->add_flag("-q,--quiet", scene.quiet, "No messages from the effect on stderr");
}

bool ServeCommand::Parsed() const { return app_->parsed(); }

int ServeCommand::Run() {
    scene_options_.Finish();
    return RunServe(options_);
}

int RunServe(const ServeOptions& o) {
    using velmora_driver::UsageError;
    if (o.bind.empty()) throw UsageError("--bind", "an address is required");

    StopSignals signals;
    // A browser closing a connection mid-answer is no reason to stop.
    signal(SIGPIPE, SIG_IGN);

    {
        unsigned char address[16];
        if (inet_pton(AF_INET, o.bind.c_str(), address) != 1 &&
            inet_pton(AF_INET6, o.bind.c_str(), address) != 1)
            throw UsageError("--bind", "expected an IP address such as 127.0.0.1, got '" +
                                           o.bind + "'");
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
    LookSession session(o.scene);
    Access access(NewToken(), o.bind, port);
    ServeApi api(session, access);

    std::atomic<bool> listening_ended{false};
    bool listened = false;
    std::thread listener([&] {
        listened = server.Run(api);
        listening_ended = true;
        signals.Wake();
    });
    // The address is printed once requests are answered, and only then can
    // a signal stop the server (a stop before it listens would be lost).
    while (!server.Running() && !listening_ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    signals.Serving();
    std::printf("%s\n", access.OpeningUrl().c_str());
    std::fflush(stdout);
    // Removed when the server stops: by then the browser has read it, and
    // its ticket is void.
    std::optional<BrowserPage> page;
    if (o.open) {
        try {
            page.emplace(BrowserPageBase(), access.TicketUrl());
            OpenInBrowser(page->Path());
        } catch (const velmora_driver::DriverError& e) {
            std::fprintf(velmora_driver::Err(), "velmora: %s: %s\n", e.What().c_str(),
                         e.Why().c_str());
        }
    }

    signals.WaitForStop();
    server.Stop();
    listener.join();
    if (!listened) throw velmora_driver::CliError("serve", "the server stopped listening");
    return velmora_driver::kExitOk;
}

}  // namespace velmora_serve
