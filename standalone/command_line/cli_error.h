// Every failure the command reports: one line "velmora: <what>: <why>" on
// stderr and an exit code (1 for failures, 2 for usage errors).
#pragma once

#include <string>

#include "driver/driver_error.h"

namespace velmora_command_line {

using velmora_driver::DriverError;

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// A failure of the command's own, with its exit code; the driver's errors
// take theirs from their kind (ExitCodeOf).
class CliError : public DriverError {
public:
    CliError(std::string what, std::string why, int code = kExitFailure)
        : DriverError(std::move(what), std::move(why),
                      code == kExitUsage ? Kind::kUsage : Kind::kFailure),
          code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The exit code `error` ends the command with.
inline int ExitCodeOf(const DriverError& error) {
    if (const auto* own = dynamic_cast<const CliError*>(&error)) return own->Code();
    return error.IsUsage() ? kExitUsage : kExitFailure;
}

}  // namespace velmora_command_line
