#include "json_output.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace velmora_driver {

namespace {

// Keys stay in the order they are written.
using Json = nlohmann::ordered_json;

// Whole numbers as integers (10, not 10.0); others as the shortest decimal
// that reads back as the same value; null when there is no number to write.
Json Number(double v, bool single) {
    if (!std::isfinite(v)) return nullptr;
    if (std::fabs(v) < 1e15 && v == std::floor(v)) return static_cast<std::int64_t>(v);
    return std::strtod(standin::NumberText(v, single).c_str(), nullptr);
}

Json Optional(const std::optional<double>& v, bool single) {
    return v ? Number(*v, single) : Json(nullptr);
}

// A control's value or default as the user reads it: a checkbox on or off,
// a popup's choice and a layer's id as whole numbers.
Json Value(const standin::ControlRow& row, const std::optional<double>& v, bool is_default) {
    if (!v) return nullptr;
    if (row.type == standin::ControlType::kCheckbox) return *v != 0;
    if (row.type == standin::ControlType::kPopup || row.type == standin::ControlType::kLayer)
        return Number(std::round(*v), false);
    return Number(*v, is_default);
}

// `v` to `decimals` places, as a figure is shown.
Json Figure(double v, int decimals) {
    if (!std::isfinite(v)) return nullptr;
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(v * scale) / scale;
    return std::isfinite(rounded) ? rounded : v;
}

}  // namespace

std::string ControlsJson(const std::vector<standin::ControlRow>& rows) {
    std::string out = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        const standin::ControlRow& row = rows[r];
        Json control;
        control["index"] = row.index;
        control["label"] = row.label;
        control["type"] = standin::TypeName(row.type);
        control["disk_id"] = row.disk_id ? Json(*row.disk_id) : Json(nullptr);
        control["value"] = Value(row, row.value, false);
        control["default"] = Value(row, row.dephault, true);
        control["valid_min"] = Optional(row.valid_min, true);
        control["valid_max"] = Optional(row.valid_max, true);
        control["slider_min"] = Optional(row.slider_min, true);
        control["slider_max"] = Optional(row.slider_max, true);
        control["choices"] = row.type == standin::ControlType::kPopup ? Json(row.choices)
                                                                      : Json(nullptr);
        control["hidden"] = row.hidden;
        control["greyed"] = row.greyed;
        control["collapsed"] = row.collapsed;
        control["group"] = row.group ? Json(*row.group) : Json(nullptr);
        // Labels come from the plug-in: bytes that are not UTF-8 are replaced
        // rather than making the whole answer fail.
        out += (r ? ",\n  " : "\n  ") + control.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string BenchJson(const BenchFigures& f) {
    Json figures;
    figures["width"] = f.width;
    figures["height"] = f.height;
    figures["depth"] = f.depth;
    figures["threads"] = f.threads;
    figures["frames"] = f.frames;
    figures["median_ms"] = Figure(f.median_ms, 3);
    figures["min_ms"] = Figure(f.min_ms, 3);
    figures["megapixels_per_second"] = Figure(f.megapixels_per_second, 2);
    figures["passes"] = f.passes;
    figures["pass_ms"] = Figure(f.pass_ms, 4);
    figures["floor_ms"] = Figure(f.floor_ms, 3);
    figures["ratio"] = Figure(f.ratio, 3);
    return figures.dump() + "\n";
}

}  // namespace velmora_driver
