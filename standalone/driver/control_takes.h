// What a control takes, in words, from its row in the panel: the params
// table's column for --set, and the range an explanation ends with.
#pragma once

#include <string>

#include "standin/control_panel.h"

namespace velmora_driver {

// Who reads the words. The two say a slider's range and a checkbox's on or
// off alike, and differ where --set has its own ways of saying a value.
enum class TakesFor {
    // --set: a popup's choices by their numbers (separators count, so the
    // numbers have gaps), a layer as none or -b's background, a button clicked.
    kSetting,
    // Someone reading what the control does: a popup's choices by name, a
    // layer or none, the text on a button.
    kReading,
};

// A slider's valid range and the part of it its slider covers ("0 to 2000
// (slider 0 to 250)"); empty for a row that takes nothing.
std::string TakesText(const standin::ControlRow& row, TakesFor reader);

}  // namespace velmora_driver
