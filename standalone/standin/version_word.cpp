/*
 * Splits a packed version word into its bit fields and formats them as text.
 */
#include "standin/version_word.h"

namespace standin {

EffectVersion UnpackVersion(A_u_long word) {
    EffectVersion v;
    // The major number lies in two fields: for 9 the low three bits hold 1 and the upper four hold
    // 1, giving 1 | (1 << 3).
    v.major = unsigned(((word >> 19) & 0x7) | (((word >> 26) & 0xF) << 3));
    v.minor = unsigned((word >> 15) & 0xF);
    v.bug = unsigned((word >> 11) & 0xF);
    v.stage = unsigned((word >> 9) & 0x3);
    v.build = unsigned(word & 0x1FF);
    return v;
}

std::string VersionText(A_u_long word) {
    static const char* const kStages[] = {"develop", "alpha", "beta", "release"};
    const EffectVersion v = UnpackVersion(word);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.bug) +
           " " + kStages[v.stage] + ", build " + std::to_string(v.build);
}

}  // namespace standin
