#include "standin/control_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "standin/instance.h"
#include "standin/user_text.h"

namespace standin {

namespace {

ControlType TypeOf(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return ControlType::kLayer;
    case PF_Param_CHECKBOX: return ControlType::kCheckbox;
    case PF_Param_POPUP: return ControlType::kPopup;
    case PF_Param_FLOAT_SLIDER: return ControlType::kSlider;
    case PF_Param_GROUP_START: return ControlType::kGroupStart;
    case PF_Param_GROUP_END: return ControlType::kGroupEnd;
    case PF_Param_BUTTON: return ControlType::kButton;
    default: return ControlType::kUnknown;
    }
}

}  // namespace

const char* TypeName(ControlType type) {
    switch (type) {
    case ControlType::kLayer: return "layer";
    case ControlType::kCheckbox: return "checkbox";
    case ControlType::kPopup: return "popup";
    case ControlType::kSlider: return "slider";
    case ControlType::kGroupStart: return "group_start";
    case ControlType::kGroupEnd: return "group_end";
    case ControlType::kButton: return "button";
    case ControlType::kUnknown: break;
    }
    return "unknown";
}

std::vector<ControlRow> ReadControls(const EffectInstance& effect) {
    std::vector<ControlRow> rows;
    std::vector<std::string> groups;
    const auto count = static_cast<PF_ParamIndex>(effect.Count());
    for (PF_ParamIndex i = 0; i < count; ++i) {
        const PF_ParamDef def = effect.Definition(i);
        ControlRow row;
        row.index = i;
        row.type = TypeOf(def.param_type);
        if (i > 0) row.disk_id = def.uu.id;
        row.hidden = effect.Hidden(i);
        row.greyed = (def.ui_flags & PF_PUI_DISABLED) != 0;
        row.collapsed = (def.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0;
        row.invisible = (def.ui_flags & PF_PUI_INVISIBLE) != 0;
        switch (def.param_type) {
        case PF_Param_LAYER:
            if (i > 0 && effect.At(i).layer_id != 0) row.value = effect.At(i).layer_id;
            break;
        case PF_Param_CHECKBOX:
            if (def.u.bd.u.nameptr) row.text = def.u.bd.u.nameptr;
            row.value = def.u.bd.value != 0 ? 1 : 0;
            row.dephault = def.u.bd.dephault != 0 ? 1 : 0;
            break;
        case PF_Param_POPUP:
            if (def.u.pd.u.namesptr) row.choices = SplitChoices(def.u.pd.u.namesptr);
            row.value = def.u.pd.value;
            row.dephault = def.u.pd.dephault;
            break;
        case PF_Param_FLOAT_SLIDER:
            row.value = def.u.fs_d.value;
            row.dephault = def.u.fs_d.dephault;
            row.valid_min = def.u.fs_d.valid_min;
            row.valid_max = def.u.fs_d.valid_max;
            row.slider_min = def.u.fs_d.slider_min;
            row.slider_max = def.u.fs_d.slider_max;
            break;
        case PF_Param_BUTTON:
            if (def.u.button_d.u.namesptr) row.text = def.u.button_d.u.namesptr;
            break;
        default: break;
        }
        row.label = def.name[0] ? std::string(def.name) : row.text;

        if (!groups.empty()) row.group = groups.back();
        if (def.param_type == PF_Param_GROUP_START) groups.push_back(row.label);
        if (def.param_type == PF_Param_GROUP_END && !groups.empty()) groups.pop_back();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> SplitChoices(const std::string& names) {
    std::vector<std::string> out;
    if (names.empty()) return out;
    std::string::size_type start = 0;
    for (;;) {
        const auto bar = names.find('|', start);
        out.push_back(
            names.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

bool IsSeparator(const std::string& choice) { return choice == "(-"; }

long ChoiceNumber(const std::vector<std::string>& choices, const std::string& text) {
    long number = 0;
    if (ParseCount(text, &number))
        return number >= 1 && static_cast<size_t>(number) <= choices.size() &&
                       !IsSeparator(choices[static_cast<size_t>(number - 1)])
                   ? number
                   : 0;
    const std::string lower = Lower(text);
    for (size_t i = 0; i < choices.size(); ++i)
        if (!IsSeparator(choices[i]) && Lower(choices[i]) == lower) return static_cast<long>(i + 1);
    return 0;
}

std::string NumberText(double v, bool single) {
    if (!std::isfinite(v)) return "null";
    char buffer[40];
    // Whole numbers as people write them, not 1e+01.
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        // Negative zero also passes the test above and is printed from the literal, so no "-0"
        // appears.
        std::snprintf(buffer, sizeof buffer, "%.0f", v == 0 ? 0.0 : v);
        return buffer;
    }
    // 17 significant digits identify any double, so a match is found by then. With single, 0.1f
    // widened to 0.10000000149 already stops at "0.1", because both sides are narrowed to float
    // before they are compared.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        const double back = std::strtod(buffer, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
    }
    return buffer;
}

std::string ValueText(const ControlRow& row) {
    if (row.type == ControlType::kCheckbox) return row.value && *row.value != 0 ? "on" : "off";
    if (row.type == ControlType::kLayer)
        return row.value ? NumberText(*row.value, false) : (row.index > 0 ? "none" : "");
    if (!row.value) return "";
    if (row.type == ControlType::kPopup) {
        const auto v = static_cast<long>(std::lround(*row.value));
        if (v >= 1 && static_cast<size_t>(v) <= row.choices.size()) return row.choices[v - 1];
        return NumberText(*row.value, false);
    }
    return NumberText(*row.value, false);
}

}  // namespace standin
