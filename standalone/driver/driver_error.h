// What the driver cannot do, said once for every front end: what it
// concerns (a file, an option, a control) and why, with what to do instead
// where there is something to suggest ("no control is called 'Wdth'; did
// you mean 'Width'?"). A refusal of what the caller gave is a usage error;
// each front end words the two kinds its own way (the command's exit codes,
// the server's HTTP status).
#pragma once

#include <stdexcept>
#include <string>

#include "host/pf_types.h"

namespace velmora_driver {

class DriverError : public std::runtime_error {
public:
    enum class Kind { kFailure, kUsage };
    DriverError(std::string what, std::string why, Kind kind = Kind::kFailure)
        : std::runtime_error(what + ": " + why),
          what_(std::move(what)),
          why_(std::move(why)),
          kind_(kind) {}
    const std::string& What() const { return what_; }
    const std::string& Why() const { return why_; }
    bool IsUsage() const { return kind_ == Kind::kUsage; }

private:
    std::string what_;
    std::string why_;
    Kind kind_;
};

inline DriverError UsageError(std::string what, std::string why) {
    return DriverError(std::move(what), std::move(why), DriverError::Kind::kUsage);
}

// "516 PF_Err_BAD_CALLBACK_PARAM": how host and plug-in errors are shown.
std::string HostErrorText(PF_Err err);

}  // namespace velmora_driver
