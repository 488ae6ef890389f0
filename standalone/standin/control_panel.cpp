#include "standin/control_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "standin/instance.h"

namespace standin {

namespace {

const char* TypeName(PF_ParamType type) {
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "slider";
    case PF_Param_GROUP_START: return "group_start";
    case PF_Param_GROUP_END: return "group_end";
    case PF_Param_BUTTON: return "button";
    default: return "unknown";
    }
}

std::vector<std::string> SplitChoices(const std::string& names) {
    std::vector<std::string> out;
    if (names.empty()) return out;
    std::string::size_type start = 0;
    for (;;) {
        const auto bar = names.find('|', start);
        out.push_back(names.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// The shortest text that reads back as the same number: ranges and defaults
// are single precision, slider values double.
std::string Number(double v, bool single) {
    if (!std::isfinite(v)) return "null";
    char buffer[40];
    // Whole numbers as people write them, not 1e+01.
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v == 0 ? 0.0 : v);
        return buffer;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        const double back = std::strtod(buffer, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
    }
    return buffer;
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string OptionalNumber(const std::optional<double>& v, bool single) {
    return v ? Number(*v, single) : "null";
}

std::string JsonValue(const ControlRow& row, const std::optional<double>& v, bool is_default) {
    if (!v) return "null";
    if (row.type == "checkbox") return *v != 0 ? "true" : "false";
    if (row.type == "popup" || row.type == "layer") return Number(std::round(*v), false);
    return Number(*v, is_default);
}

}  // namespace

std::vector<ControlRow> ReadControls(const EffectInstance& effect) {
    std::vector<ControlRow> rows;
    std::vector<std::string> groups;
    const auto count = static_cast<PF_ParamIndex>(effect.Count());
    for (PF_ParamIndex i = 0; i < count; ++i) {
        const PF_ParamDef def = effect.Definition(i);
        ControlRow row;
        row.index = i;
        row.type = TypeName(def.param_type);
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
            if (def.u.bd.nameptr) row.text = def.u.bd.nameptr;
            row.value = def.u.bd.value != 0 ? 1 : 0;
            row.dephault = def.u.bd.dephault != 0 ? 1 : 0;
            break;
        case PF_Param_POPUP:
            if (def.u.pd.namesptr) row.choices = SplitChoices(def.u.pd.namesptr);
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
            if (def.u.button_d.namesptr) row.text = def.u.button_d.namesptr;
            break;
        default:
            break;
        }
        row.label = def.name[0] ? std::string(def.name) : row.text;

        if (!groups.empty()) row.group = groups.back();
        if (def.param_type == PF_Param_GROUP_START) groups.push_back(row.label);
        if (def.param_type == PF_Param_GROUP_END && !groups.empty()) groups.pop_back();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ValueText(const ControlRow& row) {
    if (row.type == "checkbox") return row.value && *row.value != 0 ? "on" : "off";
    if (row.type == "layer") return row.value ? Number(*row.value, false) : (row.index > 0 ? "none" : "");
    if (!row.value) return "";
    if (row.type == "popup") {
        const auto v = static_cast<long>(std::lround(*row.value));
        if (v >= 1 && static_cast<size_t>(v) <= row.choices.size()) return row.choices[v - 1];
        return Number(*row.value, false);
    }
    return Number(*row.value, false);
}

std::string ControlsToJson(const std::vector<ControlRow>& rows) {
    std::ostringstream out;
    out << "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        const ControlRow& row = rows[r];
        out << (r ? ",\n  " : "\n  ") << "{\"index\": " << row.index << ", \"label\": " << Quoted(row.label)
            << ", \"type\": " << Quoted(row.type)
            << ", \"disk_id\": " << (row.disk_id ? std::to_string(*row.disk_id) : "null")
            << ", \"value\": " << JsonValue(row, row.value, false)
            << ", \"default\": " << JsonValue(row, row.dephault, true)
            << ", \"valid_min\": " << OptionalNumber(row.valid_min, true)
            << ", \"valid_max\": " << OptionalNumber(row.valid_max, true)
            << ", \"slider_min\": " << OptionalNumber(row.slider_min, true)
            << ", \"slider_max\": " << OptionalNumber(row.slider_max, true) << ", \"choices\": ";
        if (row.type == "popup") {
            out << "[";
            for (size_t c = 0; c < row.choices.size(); ++c) out << (c ? ", " : "") << Quoted(row.choices[c]);
            out << "]";
        } else {
            out << "null";
        }
        out << ", \"hidden\": " << (row.hidden ? "true" : "false")
            << ", \"greyed\": " << (row.greyed ? "true" : "false")
            << ", \"collapsed\": " << (row.collapsed ? "true" : "false")
            << ", \"group\": " << (row.group ? Quoted(*row.group) : "null") << "}";
    }
    out << (rows.empty() ? "]\n" : "\n]\n");
    return out.str();
}

}  // namespace standin
