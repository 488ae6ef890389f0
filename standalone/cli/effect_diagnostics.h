// The effect's diagnostic lines. The plug-in writes them to the process's
// standard output, where a host keeps them out of what it shows; the command
// does the same: while a capture is alive, file descriptor 1 is a pipe that a
// thread reads line by line, and stdout is the command's again once it ends.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace velmora_cli {

class EffectDiagnostics {
public:
    // `on_line` is called for each line (without its newline) on the
    // reading thread, one line at a time. Without a pipe (the system has no
    // descriptors left) the lines stay on stdout.
    explicit EffectDiagnostics(std::function<void(const std::string&)> on_line);
    // Gives stdout back and waits until every line written before is handled.
    ~EffectDiagnostics();
    EffectDiagnostics(const EffectDiagnostics&) = delete;
    EffectDiagnostics& operator=(const EffectDiagnostics&) = delete;

private:
    void ReadLines(int fd);
    void Handle(const std::string& line);

    std::function<void(const std::string&)> on_line_;
    int saved_stdout_ = -1;
    std::thread reader_;
};

}  // namespace velmora_cli
