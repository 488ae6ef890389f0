// The packed version word a plug-in reports at global set-up (my_version)
// and in its resource description, taken apart as a host shows it.
#pragma once

#include <string>

#include "host/pf_types.h"

namespace standin {

struct EffectVersion {
    unsigned major = 0, minor = 0, bug = 0, stage = 0, build = 0;
};

// The inverse of PF_VERSION, the upper bits of a major version above 7
// included.
EffectVersion UnpackVersion(A_u_long word);

// "1.0.0 develop, build 1": the stage by name (develop, alpha, beta,
// release).
std::string VersionText(A_u_long word);

}  // namespace standin
