// Every failure the command reports: one line "velmora: <what>: <why>" on
// stderr and an exit code (1 for failures, 2 for usage errors).
#pragma once

#include <stdexcept>
#include <string>

#include "host/pf_types.h"

namespace velmora_driver {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

class CliError : public std::runtime_error {
public:
    CliError(std::string what, std::string why, int code = kExitFailure)
        : std::runtime_error(what + ": " + why),
          what_(std::move(what)),
          why_(std::move(why)),
          code_(code) {}
    const std::string& What() const { return what_; }
    const std::string& Why() const { return why_; }
    int Code() const { return code_; }

private:
    std::string what_;
    std::string why_;
    int code_;
};

inline CliError UsageError(std::string what, std::string why) {
    return CliError(std::move(what), std::move(why), kExitUsage);
}

// "516 PF_Err_BAD_CALLBACK_PARAM": how host and plug-in errors are shown.
std::string HostErrorText(PF_Err err);

}  // namespace velmora_driver
