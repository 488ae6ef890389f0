/*
 * Words what a panel row accepts, by the row's type and by who reads it. Rows that accept nothing,
 * such as group markers, give an empty text.
 */
#include "control_takes.h"

namespace velmora_driver {

std::string TakesText(const standin::ControlRow& row, TakesFor reader) {
    const bool setting = reader == TakesFor::kSetting;
    switch (row.type) {
    case standin::ControlType::kSlider: {
        // Without both valid limits there is no range to state.
        if (!row.valid_min || !row.valid_max) return "";
        std::string text = standin::NumberText(*row.valid_min, true) + " to " +
                           standin::NumberText(*row.valid_max, true);
        // The slider's part is added only where it differs from the valid range at either end.
        if (row.slider_min && row.slider_max &&
            (*row.slider_min != *row.valid_min || *row.slider_max != *row.valid_max))
            text += " (slider " + standin::NumberText(*row.slider_min, true) + " to " +
                    standin::NumberText(*row.slider_max, true) + ")";
        return text;
    }
    case standin::ControlType::kCheckbox: return "on or off";
    case standin::ControlType::kPopup: {
        std::string text;
        for (size_t k = 0; k < row.choices.size(); ++k) {
            // Skipping happens before numbering, so k + 1 still counts separators: "A", separator,
            // "B" reads "1 A, 3 B".
            if (standin::IsSeparator(row.choices[k])) continue;
            text += text.empty() ? "" : ", ";
            if (setting) text += std::to_string(k + 1) + " ";
            text += row.choices[k];
        }
        return text;
    }
    case standin::ControlType::kLayer:
        return setting ? "none, or background with -b" : "a layer or none";
    case standin::ControlType::kButton: return setting ? "click" : "the button reads " + row.text;
    case standin::ControlType::kGroupStart:
    case standin::ControlType::kGroupEnd:
    case standin::ControlType::kUnknown: break;
    }
    return "";
}

}  // namespace velmora_driver
