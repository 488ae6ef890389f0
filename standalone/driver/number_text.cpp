#include "number_text.h"

#include <cmath>

#include "standin/control_panel.h"

namespace velmora_driver {

std::string NumberText(double v) {
    // The panel shows -0 as 0; given back to --set it stays -0.
    if (v == 0 && std::signbit(v)) return "-0";
    return standin::NumberText(v, false);
}

}  // namespace velmora_driver
