// Subcommands a front end in its own folder adds to the velmora command line.
// The command's main knows none of them: each registers a maker when its
// library is linked in, and the command line makes every registered one.
#pragma once

#include <memory>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace velmora_command_line {

class NumericOptions;

class Subcommand {
public:
    virtual ~Subcommand() = default;
    // True when the command line named this subcommand.
    virtual bool Parsed() const = 0;
    // After the command line is parsed. Returns the exit code or throws
    // DriverError.
    virtual int Run() = 0;
};

// Defines the subcommand on `app`, its numbers read by `numbers`.
using SubcommandMaker = std::unique_ptr<Subcommand> (*)(CLI::App& app, NumericOptions& numbers);

// For a namespace-scope initialiser of the front end's; returns true.
bool RegisterSubcommand(SubcommandMaker make);
// In the order they were registered.
const std::vector<SubcommandMaker>& RegisteredSubcommands();

}  // namespace velmora_command_line
