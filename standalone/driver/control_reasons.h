// Why the effect hides or greys out a control, and what changes it: the
// command adds it to the host's refusal of a hidden control, and to its
// warning that a greyed-out control's setting has no effect.
#pragma once

#include <string>

#include "host/pf_types.h"

namespace standin {
class Host;
}

namespace velmora_cli {

// For a control `host` shows hidden.
std::string WhyHidden(standin::Host& host, PF_ParamIndex index);
// For a control `host` shows greyed out.
std::string WhyGreyed(PF_ParamIndex index);

}  // namespace velmora_cli
