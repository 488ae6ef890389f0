// The command's JSON output (params --json, bench --json), written with
// nlohmann-json: whatever the figures are, the text parses as JSON, and a
// number that is not finite is null.
#pragma once

#include <string>
#include <vector>

#include "standin/control_panel.h"

namespace velmora_driver {

// The controls as a JSON array, one object per control on a line of its
// own, with exactly the keys index, label, type, disk_id, value, default,
// valid_min, valid_max, slider_min, slider_max, choices, hidden, greyed,
// collapsed, group, in this order (null where they do not apply). Numbers
// are written as the shortest decimal that reads back as the control's
// value (in single precision for ranges and defaults), whole ones without
// a fraction.
std::string ControlsJson(const std::vector<standin::ControlRow>& rows);

// What velmora bench measured for one frame size.
struct BenchFigures {
    int width = 0, height = 0, depth = 0, threads = 0, frames = 0;
    double median_ms = 0, min_ms = 0, megapixels_per_second = 0;
    long passes = 0;
    double pass_ms = 0, floor_ms = 0, ratio = 0;
};

// The figures as one JSON object on one line, keys in the order above;
// times to the microsecond (pass_ms to a tenth of one), megapixels per
// second to two decimals, the ratio to three.
std::string BenchJson(const BenchFigures& figures);

}  // namespace velmora_driver
