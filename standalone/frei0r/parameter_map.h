// The effect's controls as frei0r parameters, which are doubles in [0, 1]
// and booleans: a slider's [0, 1] is its slider range (beyond it, up to the
// valid range), a popup's [0, 1] holds its choices evenly spaced in panel
// order (separators left out), a checkbox is a boolean.
#pragma once

#include <string>

#include "driver/open_host.h"

namespace velmora_frei0r {

// A control's parameter name: its label, with the spaces around a separator
// taken out ("Tint / Saturation" is Tint/Saturation), so that GStreamer,
// which writes every character other than a letter or digit as '-', names
// it tint-saturation rather than tint---saturation.
std::string ParameterName(const std::string& label);

// The control's value for the parameter `p`; a popup takes the nearest choice.
double ControlValue(const velmora_driver::OpenHostControl& control, double p);
// The parameter that gives the control's `value` (its default, for one).
double ParameterFor(const velmora_driver::OpenHostControl& control, double value);

}  // namespace velmora_frei0r
