/*
 * Turns control panel rows into indented text in a single pass, with a depth counter that carries
 * the indentation from row to row. A group becomes a heading ending in a colon; another control
 * becomes its name, a description and, in brackets, whatever unit and range it has.
 */
#include "control_explanations.h"

#include "driver/control_takes.h"
#include "driver/effect_vocabulary.h"

namespace velmora_cli {

using namespace velmora_driver;

std::string ExplainControls(const std::vector<standin::ControlRow>& rows) {
    std::string text;
    int depth = 0;
    for (const standin::ControlRow& row : rows) {
        if (row.type == standin::ControlType::kGroupEnd) {
            if (depth > 0) --depth;
            continue;
        }
        const bool shown = !row.hidden && !row.label.empty() && row.disk_id;
        if (row.type == standin::ControlType::kGroupStart) {
            if (shown) ++depth;
        }
        if (!shown) continue;
        const ControlExplanation e = ExplanationOf(row);
        const bool group = row.type == standin::ControlType::kGroupStart;
        // A shown group has already raised depth, so its heading steps back by one: an outermost
        // group gets 2 * (1 - 1) = 0 spaces, its controls 2.
        std::string line(size_t(2 * (depth - group)), ' ');
        line += row.label;
        if (group) {
            line += ":";
            if (e.what) line += std::string(" ") + e.what;
            text += line + "\n";
            continue;
        }
        line += " - ";
        line += e.what ? e.what : standin::TypeName(row.type);
        const std::string range = TakesText(row, TakesFor::kReading);
        std::string detail = e.unit;
        if (!range.empty()) detail += (detail.empty() ? "" : ", ") + range;
        if (!detail.empty()) line += " (" + detail + ")";
        text += line + "\n";
    }
    return text;
}

}  // namespace velmora_cli
