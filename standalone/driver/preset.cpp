/*
 * Turns the effect's current settings into a JSON preset and puts such a preset back on a driver.
 * Going out, PresetOf reads the panel rows, keeps the settable ones and drops the view control,
 * and SavePreset writes the text. Coming in, LoadPreset limits the size and ParsePreset checks the
 * document without knowing the effect; ApplyPreset then matches each entry against the live panel
 * and sets it. Entries are tied to controls by disk ID, where 0 means that the label names the
 * control. ApplyControlChanges runs presets and single settings in the order given.
 */
#include "preset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "atomic_output.h"
#include "driver_error.h"
#include "effect_driver.h"
#include "effect_vocabulary.h"
#include "readable_file.h"
#include "number_text.h"
#include "standin/user_text.h"
#include "standin/pipl_reader.h"

namespace velmora_driver {

using standin::Lower;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Written by PresetToJson and demanded exactly by ParsePreset, so raising it makes the reader
// refuse presets saved before.
constexpr int kPresetFormat = 1;
// Far beyond any preset (a few kilobytes); a larger file is not one.
constexpr std::uintmax_t kMaxPresetBytes = 1 << 20;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The host's packed version word: major in bits 19-21 (and 26-29), minor
// 15-18, bug fix 11-14.
std::string VersionText(uint32_t packed) {
    // Bits 19-21 give the low three bits of major; shifting by 23 puts bits 26-29 just above them.
    // For example 595968 is 1 << 19 plus 2 << 15 plus 3 << 11 and gives 1.2.3. Bits 0-10 do not
    // appear in the text.
    const uint32_t major = ((packed >> 19) & 0x7) | ((packed >> 23) & 0x78);
    const uint32_t minor = (packed >> 15) & 0xF;
    const uint32_t bug = (packed >> 11) & 0xF;
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bug);
}

// Sliders, popups and checkboxes: a preset holds the value of these only.
bool HoldsSetting(standin::ControlType type) {
    return type == standin::ControlType::kSlider || type == standin::ControlType::kPopup ||
           type == standin::ControlType::kCheckbox;
}

// ApplyPreset calls this only for types that pass HoldsSetting, so what is neither a checkbox nor
// a popup is a slider.
const char* TypeWords(standin::ControlType type) {
    if (type == standin::ControlType::kCheckbox) return "a checkbox takes true or false";
    if (type == standin::ControlType::kPopup) return "a popup takes its choice's number";
    return "a slider takes a number";
}

std::string JsonTypeName(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return v.dump();
    if (v.is_null()) return "null";
    if (v.is_object()) return "an object";
    return "a " + std::string(v.type_name());
}

}  // namespace

// The description is named after the module: for dir/Velmora.so it is dir/resources/Velmora.pipl,
// else dir/Velmora.pipl. When neither is a regular file, the DriverError names the second.
EffectIdentity ReadEffectIdentity(const std::string& module_path) {
    const fs::path module(module_path);
    const std::string file = module.stem().string() + ".pipl";
    // A build keeps it in resources/ beside the module; an installation puts
    // it right beside the module.
    std::string path = (module.parent_path() / "resources" / file).string();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) path = (module.parent_path() / file).string();
    standin::Pipl pipl;
    std::string why;
    if (!fs::is_regular_file(path, ec))
        throw DriverError(path, "the effect's resource description is missing (it names the effect)");
    if (!standin::ReadPiplFile(path, &pipl, &why)) throw DriverError(path, why);
    EffectIdentity id;
    const standin::PiplProperty* name = pipl.Find("name");
    const standin::PiplProperty* match = pipl.Find("eMNA");
    const standin::PiplProperty* version = pipl.Find("eVER");
    uint32_t packed = 0;
    // Each null check stands before the read of its property. All three are required: ApplyPreset
    // compares the match name, shows the name in its messages, and a saved preset records the
    // version.
    if (!name || !name->PascalString(&id.name) || !match || !match->PascalString(&id.match_name) ||
        !version || !version->U32(&packed))
        throw DriverError(path,
                          "the resource description lacks the effect's name, match name or "
                          "version");
    id.version = VersionText(packed);
    return id;
}

// Entries keep the order of the rows, and ApplyPreset later sets them in that order. A row needs
// both a disk ID and a value, since the first finds the control again and the second is what is
// restored.
Preset PresetFromControls(const std::vector<standin::ControlRow>& rows,
                          const EffectIdentity& effect) {
    Preset preset;
    preset.effect = effect;
    for (const standin::ControlRow& row : rows) {
        if (!row.disk_id || !row.value || row.hidden || row.invisible) continue;
        if (!HoldsSetting(row.type)) continue;
        PresetControl control;
        control.disk_id = *row.disk_id;
        control.label = row.label;
        control.value.is_boolean = row.type == standin::ControlType::kCheckbox;
        if (control.value.is_boolean)
            control.value.on = *row.value != 0;
        else
            control.value.number = *row.value;
        preset.controls.push_back(std::move(control));
    }
    return preset;
}

namespace {

// Finds the view control's row by its index, then compares the entry by disk ID, or by label
// without regard to case when it has no ID. If the panel has no such row, no entry counts as the
// view.
bool IsViewControl(const std::vector<standin::ControlRow>& rows, const PresetControl& control) {
    for (const standin::ControlRow& r : rows)
        if (r.index == kViewControl)
            return control.disk_id ? r.disk_id && *r.disk_id == control.disk_id
                                   : Lower(r.label) == Lower(control.label);
    return false;
}

}  // namespace

// Works on its own copy, so the caller's preset keeps its entries; ApplyControlChanges relies on
// this to compare the two sizes.
Preset LookOf(Preset preset, const std::vector<standin::ControlRow>& rows) {
    preset.controls.erase(
        std::remove_if(preset.controls.begin(), preset.controls.end(),
                       [&](const PresetControl& c) { return IsViewControl(rows, c); }),
        preset.controls.end());
    return preset;
}

Preset PresetOf(const EffectDriver& driver) {
    // One reading of the panel serves both steps, so the view control is looked up in the same
    // rows the entries came from.
    const std::vector<standin::ControlRow> rows = driver.Controls();
    return LookOf(PresetFromControls(rows, ReadEffectIdentity(driver.ModulePath())), rows);
}

// The outer object is laid out by hand to give each control a line of its own; strings still go
// through dump, which quotes and escapes them.
std::string PresetToJson(const Preset& preset) {
    std::ostringstream out;
    out << "{\n  \"preset_format\": " << kPresetFormat << ",\n";
    out << "  \"effect\": " << Json(preset.effect.name).dump() << ",\n";
    out << "  \"match_name\": " << Json(preset.effect.match_name).dump() << ",\n";
    out << "  \"effect_version\": " << Json(preset.effect.version).dump() << ",\n";
    out << "  \"controls\": [";
    for (size_t k = 0; k < preset.controls.size(); ++k) {
        const PresetControl& c = preset.controls[k];
        nlohmann::ordered_json line;
        line["disk_id"] = c.disk_id;
        line["label"] = c.label;
        // Whole numbers from 0 to below 1e9 are written as integers, so 3.0 becomes 3; the limit
        // also keeps the cast in range. A number with its sign bit set stays a double: -5 is
        // written as -5.0, and -0 keeps its sign.
        if (c.value.is_boolean)
            line["value"] = c.value.on;
        else if (c.value.number == std::floor(c.value.number) && std::fabs(c.value.number) < 1e9 &&
                 !std::signbit(c.value.number))
            line["value"] = (long long)c.value.number;
        else
            line["value"] = c.value.number;
        // An indent of -1 keeps the entry on one line. With replace, invalid UTF-8 in a label
        // becomes the replacement character, where dump would otherwise throw.
        out << (k ? ",\n    " : "\n    ")
            << line.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out << (preset.controls.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return out.str();
}

// Checks what the text alone can tell: keys, types and the range of IDs. Whether a control exists
// and takes the value is left to ApplyPreset. The source serves only to name the preset in errors.
Preset ParsePreset(const std::string& text, const std::string& source) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        std::string why = e.what();
        const size_t tag = why.find("] ");
        // The library starts its messages with a tag such as [json.exception.parse_error.101]; the
        // cut removes it together with the space after it.
        if (why.rfind("[json.exception", 0) == 0 && tag != std::string::npos) why.erase(0, tag + 2);
        throw DriverError(source, "not JSON: " + why);
    }
    auto fail = [&](const std::string& why) { return DriverError(source, why); };
    if (!doc.is_object())
        throw fail("not a preset: the file holds a JSON " + std::string(doc.type_name()) +
                   ", not an object");
    if (!doc.contains("preset_format") || !doc.contains("match_name") || !doc.contains("controls"))
        throw fail("not a preset: it needs \"preset_format\", \"match_name\" and \"controls\"");
    // Refusing unknown keys turns a misspelt optional key into an error, where it would otherwise
    // be ignored without a word.
    for (const auto& item : doc.items()) {
        const std::string& key = item.key();
        if (key != "preset_format" && key != "effect" && key != "match_name" &&
            key != "effect_version" && key != "controls")
            throw fail("unknown key \"" + key + "\"");
    }
    const Json& format = doc["preset_format"];
    // The number has to be written as an integer: 1.0 is parsed as floating point and refused.
    if (!format.is_number_integer() || format.get<long long>() != kPresetFormat)
        throw fail("preset_format " + format.dump() + " is not one this velmora reads (" +
                   std::to_string(kPresetFormat) + ")");

    Preset preset;
    for (const char* key : {"effect", "match_name", "effect_version"}) {
        // Only effect and effect_version can be absent here. The test comes before the indexing
        // because doc is not const, and indexing a missing key would insert a null.
        if (!doc.contains(key)) continue;
        if (!doc[key].is_string()) throw fail(std::string("\"") + key + "\" must be a string");
    }
    preset.effect.match_name = doc["match_name"].get<std::string>();
    if (doc.contains("effect")) preset.effect.name = doc["effect"].get<std::string>();
    if (doc.contains("effect_version"))
        preset.effect.version = doc["effect_version"].get<std::string>();

    const Json& controls = doc["controls"];
    if (!controls.is_array()) throw fail("\"controls\" must be an array");
    for (size_t k = 0; k < controls.size(); ++k) {
        const Json& entry = controls[k];
        const std::string where = "controls[" + std::to_string(k) + "]";
        if (!entry.is_object()) throw fail(where + " must be an object");
        for (const auto& item : entry.items()) {
            const std::string& key = item.key();
            if (key != "disk_id" && key != "label" && key != "value")
                throw fail(where + ": unknown key \"" + key + "\"");
        }
        // A hand-written preset may name a control by its label alone.
        if (!(entry.contains("disk_id") || entry.contains("label")) || !entry.contains("value"))
            throw fail(where + " needs \"disk_id\" (or \"label\") and \"value\"");
        PresetControl control;
        if (entry.contains("disk_id")) {
            const Json& id = entry["disk_id"];
            // The lower bound keeps 0 free as the mark of a control named by its label. An
            // unsigned number too large for long long comes out negative, so 18446744073709551615
            // becomes -1 and is refused as well.
            if (!id.is_number_integer() || id.get<long long>() < 1 ||
                id.get<long long>() > 0x7FFFFFFF)
                throw fail(where + ": disk_id must be a whole number, not " + id.dump());
            control.disk_id = A_long(id.get<long long>());
        }
        if (entry.contains("label")) {
            if (!entry["label"].is_string()) throw fail(where + ": label must be a string");
            control.label = entry["label"].get<std::string>();
            // Beside a disk ID an empty label is accepted, since ApplyPreset then goes by the ID
            // alone.
            if (!control.disk_id && control.label.empty())
                throw fail(where + ": an empty label names no control");
        }
        const Json& value = entry["value"];
        // The type is kept as found; which one the control takes is known only once ApplyPreset
        // has its row.
        if (value.is_boolean()) {
            control.value.is_boolean = true;
            control.value.on = value.get<bool>();
        } else if (value.is_number()) {
            control.value.number = value.get<double>();
        } else {
            throw fail(where + " (disk ID " + std::to_string(control.disk_id) +
                       "): value must be a number, true or false, not " + JsonTypeName(value));
        }
        preset.controls.push_back(std::move(control));
    }
    return preset;
}

void SavePreset(const Preset& preset, const std::string& path) {
    // The text is complete before the output is opened, so a failure while building it happens
    // before any file is touched.
    const std::string text = PresetToJson(preset);
    TempOutput temp(path);
    for (size_t done = 0; done < text.size();) {
        // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is repeated.
        const ssize_t n = write(temp.Descriptor(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw DriverError(path, std::string("cannot write: ") + std::strerror(errno));
        done += size_t(n);
    }
    // Reached only when the whole text is written; a failed write throws before it.
    temp.Commit();
}

Preset LoadPreset(const std::string& path) {
    // Checked before the contents are read, so an oversized file is not loaded into memory. A file
    // of exactly 1048576 bytes still passes.
    if (CheckReadableFile(path, "a preset") > kMaxPresetBytes)
        throw DriverError(
            path, "not a preset: larger than " + std::to_string(kMaxPresetBytes >> 20) + " MB");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DriverError(path, std::string("cannot read: ") + std::strerror(errno));
    // The parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParsePreset(text, path);
}

// Entries are set one after another with no undo: when one is refused, those before it stay set.
void ApplyPreset(EffectDriver& driver, const Preset& preset, const std::string& source) {
    const EffectIdentity effect = ReadEffectIdentity(driver.ModulePath());
    // The match name alone decides. The display name only makes the message readable, and the
    // effect version is not compared.
    if (preset.effect.match_name != effect.match_name) {
        const std::string named = preset.effect.name.empty()
                                      ? Quote(preset.effect.match_name)
                                      : preset.effect.name + " (" + preset.effect.match_name + ")";
        throw DriverError(source, "a preset of another effect, " + named + ", not of " + effect.name +
                                      " (" + effect.match_name + ")");
    }
    for (const PresetControl& control : preset.controls) {
        // The panel as it stands after the changes before this one.
        const std::vector<standin::ControlRow> rows = driver.Controls();
        const bool by_label = control.disk_id == 0;
        const std::string id_text = by_label ? "'" + control.label + "'"
                                             : "disk ID " + std::to_string(control.disk_id);
        const standin::ControlRow* row = nullptr;
        // A row without a disk ID is passed over in both modes, so a label cannot pick one either.
        for (const standin::ControlRow& r : rows)
            if (by_label ? r.disk_id && Lower(r.label) == Lower(control.label)
                         : r.disk_id && *r.disk_id == control.disk_id)
                row = &r;
        if (!row)
            throw DriverError(source, (by_label ? "no control is called " : "unknown ") + id_text +
                                          " (not a control of " + effect.name + ")");
        const std::string what = id_text + " (" + row->label + ")";
        if (row->type == standin::ControlType::kLayer)
            throw DriverError(source,
                              what + " is a layer, chosen by the composition (-b), not a preset");
        if (!HoldsSetting(row->type))
            throw DriverError(
                source, what + " is a " + standin::TypeName(row->type) + ", which holds no setting");
        if (row->invisible) throw DriverError(source, what + " is not a setting a preset holds");

        std::string text;
        const PresetValue& v = control.value;
        // Types are not converted: a checkbox refuses 1, and a slider or popup refuses true.
        if (row->type == standin::ControlType::kCheckbox) {
            if (!v.is_boolean)
                throw DriverError(
                    source, what + ": " + TypeWords(row->type) + ", not " + NumberText(v.number));
            text = v.on ? "on" : "off";
        } else {
            if (v.is_boolean)
                throw DriverError(source, what + ": " + TypeWords(row->type) + ", not " +
                                              (v.on ? "true" : "false"));
            // Stops a fraction such as 2.5. Whether a whole number is one of the popup's choices
            // is not tested here, nor is a slider's range.
            if (row->type == standin::ControlType::kPopup && v.number != std::floor(v.number))
                throw DriverError(
                    source, what + ": " + TypeWords(row->type) + ", not " + NumberText(v.number));
            text = NumberText(v.number);
        }
        try {
            driver.SetControl(row->index, text);
        } catch (const ControlRefused& e) {
            // Adds the preset and the control to the driver's reason; exceptions of other types
            // pass through unchanged.
            throw DriverError(source, id_text + ": " + e.Why());
        }
    }
}

// Order matters: a later change to the same control replaces an earlier one. An exception ends the
// run, and the warnings gathered so far are lost with it.
std::vector<std::string> ApplyControlChanges(EffectDriver& driver,
                                             const std::vector<ControlChange>& changes) {
    std::vector<std::string> warnings;
    for (const ControlChange& change : changes) {
        if (change.kind == ControlChange::kSet) {
            driver.Set(change.text);
            continue;
        }
        const Preset preset = LoadPreset(change.text);
        // The view is taken out before anything is applied, and the difference in size shows that
        // the preset held one.
        const Preset look = LookOf(preset, driver.Controls());
        if (look.controls.size() != preset.controls.size())
            warnings.push_back(change.text +
                               ": the preset's View is left as it is: a preset holds "
                               "the look, not how it is viewed (--view picks the view)");
        ApplyPreset(driver, look, change.text);
    }
    return warnings;
}

}  // namespace velmora_driver
