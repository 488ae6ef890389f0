// Kdenlive lists a frei0r transition only when a description of it lies in
// its transitions data folder: the parameters as its panel shows them, which
// this writes from the same controls the plug-in offers.
#pragma once

#include <string>
#include <vector>

#include "driver/open_host.h"

namespace velmora_frei0r {

// The description of the mixer `service` (frei0r.NAME) with `controls`:
// sliders over their slider range (keyframable where the range starts at
// 0, which is all Kdenlive can offset), popups as lists of their
// choices, checkboxes as booleans, each under the plug-in's parameter name
// with its default. Kdenlive hands a composition's mixer the lower track
// first and its own track second, the composite mixer's order.
// A `hidden` one is left out of Kdenlive's list of compositions, and
// still read for projects that use it.
std::string KdenliveTransition(const std::string& service, const std::string& title,
                               const std::string& description,
                               const std::vector<velmora_driver::OpenHostControl>& controls,
                               bool hidden = false);

}  // namespace velmora_frei0r
