// Why the effect hides a control from the effect controls, and what shows it
// again: the command adds it to the host's refusal of a hidden control.
#pragma once

#include <string>

#include "host/pf_types.h"

namespace standin {
class Host;
}

namespace velmora_cli {

// For a control `host` shows hidden.
std::string WhyHidden(standin::Host& host, PF_ParamIndex index);

}  // namespace velmora_cli
