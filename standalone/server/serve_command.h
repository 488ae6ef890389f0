// velmora serve: the effect controls and a viewer in the browser, for
// tuning a look by eye on the scene given on the command line.
#pragma once

#include <string>

#include "look_session.h"
#include "command_line/numeric_options.h"
#include "command_line/scene_options.h"
#include "command_line/subcommands.h"

namespace velmora_serve {

struct ServeOptions {
    SceneSettings scene;
    int port = 0;  // 0: a free port
    std::string bind = "127.0.0.1";
    bool open = false;
    bool verbose = false;  // each frame's render and the stop logged on stderr
};

// The subcommand on the velmora command line, its numbers read by the
// command line's validator. Registered with the command line when this
// library is linked in.
class ServeCommand : public velmora_command_line::Subcommand {
public:
    ServeCommand(CLI::App& app, velmora_command_line::NumericOptions& numbers);
    bool Parsed() const override;
    int Run() override;

private:
    ServeOptions options_;
    velmora_command_line::SceneOptions scene_options_;
    CLI::App* app_ = nullptr;
};

// Serves until SIGINT or SIGTERM; returns the exit code or throws CliError.
int RunServe(const ServeOptions& options);

}  // namespace velmora_serve
