// velmora serve: the effect controls and a viewer in the browser, for
// tuning a look by eye on the scene given on the command line.
#pragma once

#include <string>

#include "command_line.h"
#include "look_session.h"

namespace velmora_serve {

struct ServeOptions {
    SceneSettings scene;
    int port = 0;  // 0: a free port
    std::string bind = "127.0.0.1";
    bool open = false;
};

// The subcommand on the velmora command line, its numbers read by the
// command line's validator.
class ServeCommand {
public:
    explicit ServeCommand(velmora_cli::CommandLine& line);
    bool Parsed() const;
    // After the command line is parsed. Returns the exit code or throws
    // CliError.
    int Run();

private:
    ServeOptions options_;
    velmora_cli::ControlOptions controls_;
    CLI::App* app_ = nullptr;
};

// Serves until SIGINT or SIGTERM; returns the exit code or throws CliError.
int RunServe(const ServeOptions& options);

}  // namespace velmora_serve
