/*
 * Converts between a control's own values and the host's parameters. ControlValue and ParameterFor
 * must stay inverses, up to rounding, or a default would come back as another value.
 */
#include "parameter_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velmora_frei0r {

using velmora_driver::OpenHostControl;

std::string ParameterName(const std::string& label) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string name;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == ' ') {
            // This looks at the last character kept, not the last one read, so a run of spaces
            // between two words shrinks to one.
            const bool after_separator = !name.empty() && !word(name.back());
            const bool before_separator = i + 1 < label.size() && !word(label[i + 1]) &&
                                          label[i + 1] != ' ';
            if (after_separator || before_separator) continue;
        }
        name += label[i];
    }
    return name;
}

double ControlValue(const OpenHostControl& control, double p) {
    switch (control.kind) {
    case OpenHostControl::Kind::kCheckbox: return p >= 0.5 ? 1 : 0;
    case OpenHostControl::Kind::kPopup: {
        const long last = long(control.choices.size()) - 1;
        if (last < 0) return control.dephault;
        // With four choices, 0.5 * 3 is 1.5, which rounds away from zero to index 2, the third
        // choice.
        const long k = std::lround(std::clamp(p, 0.0, 1.0) * double(last));
        return control.choices[size_t(k)].value;
    }
    case OpenHostControl::Kind::kSlider: break;
    }
    // p is not clamped first: on a slider of 0 to 100 valid up to 1000, 2 gives 200.
    const double value = control.slider_min + p * (control.slider_max - control.slider_min);
    return std::clamp(value, control.valid_min, control.valid_max);
}

double ParameterFor(const OpenHostControl& control, double value) {
    switch (control.kind) {
    case OpenHostControl::Kind::kCheckbox: return value != 0 ? 1 : 0;
    case OpenHostControl::Kind::kPopup: {
        const size_t n = control.choices.size();
        // The third of four choices gives 2/3. A lone choice gives 0, avoiding 0 / 0, and so does
        // a value that equals no choice.
        for (size_t k = 0; k < n; ++k)
            if (control.choices[k].value == value) return n > 1 ? double(k) / double(n - 1) : 0;
        return 0;
    }
    case OpenHostControl::Kind::kSlider: break;
    }
    const double span = control.slider_max - control.slider_min;
    // An empty slider range gives 0 instead of dividing by zero.
    return span != 0 ? (value - control.slider_min) / span : 0;
}

}  // namespace velmora_frei0r
