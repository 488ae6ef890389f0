// Outputs appear only when complete: each is written to a temporary file
// beside the target and renamed over it at the end. An interrupted run
// (SIGINT, SIGTERM, SIGHUP) removes the temporary files it has open and exits
// 128 + the signal; frames already renamed stay.
#pragma once

#include <string>

namespace velmora_cli {

// Installs the handlers; call once before the first TempOutput.
void InstallInterruptHandlers();

// Run from the interrupt handler before it exits (async-signal-safe code
// only), e.g. to end a progress line.
void SetInterruptHook(void (*hook)());

class TempOutput {
public:
    // Claims a temporary name beside `target`; nothing is created yet.
    explicit TempOutput(const std::string& target);
    ~TempOutput();  // removes the temporary file unless committed
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::string& Path() const { return temp_; }
    // Renames the temporary file over the target. Throws CliError.
    void Commit();

private:
    std::string target_;
    std::string temp_;
    int slot_ = -1;
    bool committed_ = false;
};

}  // namespace velmora_cli
