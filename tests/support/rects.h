// Rectangles of the host's records, compared as a whole.
#pragma once

#include "host/pf_types.h"

namespace velmora_test {

inline bool SameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace velmora_test
