/*
 * Collects warning lines for options and settings that cannot change what the current request
 * produces. Two functions look only at the parsed options; the other two read the driver's control
 * rows, so they judge the state left by the changes already applied. Nothing is printed here: the
 * lines are returned, none when there is nothing to say, and the caller decides when to show them.
 */
#include "ineffective_options.h"

#include <algorithm>
#include <cctype>

#include "contact_sheet.h"

#include "driver/effect_driver.h"
#include "driver/effect_preferences.h"
#include "driver/effect_vocabulary.h"
#include "standin/user_text.h"

namespace velmora_cli {

using standin::Lower;

using namespace velmora_driver;

namespace {

// The result points into `rows`, so the vector must outlive it. It is null when no row has the
// index, and callers test for that before reading the row.
const standin::ControlRow* RowOf(const std::vector<standin::ControlRow>& rows, PF_ParamIndex index) {
    for (const standin::ControlRow& row : rows)
        if (row.index == index) return &row;
    return nullptr;
}

}  // namespace

std::vector<std::string> IneffectiveRenderOptions(const RenderOptions& o, bool offset_given) {
    std::vector<std::string> warnings;
    const bool background = !o.background.empty();
    if (!background)
        warnings.push_back(
            "no background layer (-b): the wrap has no light to take, so the "
            "foreground renders as it is; give the plate behind it with -b");
    if (!background && offset_given)
        warnings.push_back("--background-offset has no effect without a background layer (-b)");
    if (background && offset_given && !o.background_collapse)
        warnings.push_back(
            "--background-offset moves the background in the composition but not "
            "in what the effect sees: a layer without collapsed transformations "
            "(--background-uncollapsed) is rendered in its own space");
    // Only the value is known here, not whether the option was named, so giving the default width
    // explicitly draws no warning.
    if (o.sheet_width != kDefaultSheetWidth && Lower(o.view) != "all")
        warnings.push_back("--sheet-width has no effect without the contact sheet (--view all)");
    return warnings;
}

std::vector<std::string> IneffectiveParamsOptions(const ParamsOptions& o) {
    std::vector<std::string> warnings;
    if (o.json && !o.save_preset.empty())
        warnings.push_back("--json has no effect with --save-preset: nothing is listed");
    return warnings;
}

std::vector<std::string> IneffectiveSettings(EffectDriver& driver,
                                             const std::vector<ControlChange>& changes,
                                             bool contact_sheet) {
    // One snapshot serves the whole loop: a control counts as greyed by the final state, not by
    // the state at its own --set.
    const std::vector<standin::ControlRow> rows = driver.Controls();
    std::vector<std::string> warnings;
    std::vector<PF_ParamIndex> warned;
    for (const ControlChange& change : changes) {
        if (change.kind != ControlChange::kSet) continue;
        // Text without '=' gives npos, and substr then takes all of it as the label.
        const std::string label = change.text.substr(0, change.text.find('='));
        const PF_ParamIndex index = driver.Find(label, "--set");
        const standin::ControlRow* row = RowOf(rows, index);
        // A control set twice is warned of once, quoting the first assignment that earned it.
        if (!row || std::find(warned.begin(), warned.end(), index) != warned.end()) continue;
        std::string why;
        if (index == kSilenceWarningsControl && WarningsSilenced(driver.MainHost())) {
            // Not a setting of this request: it lasts beyond it.
            warned.push_back(index);
            warnings.push_back("--set \"" + change.text +
                               "\" is an application preference: " + SilencedNote(driver.MainHost()));
            continue;
        }
        // For a contact sheet only a View assignment gets a reason; greyed rows leave `why` empty
        // and are passed over.
        if (contact_sheet && index == kViewControl)
            why = "the contact sheet (--view all) shows every view";
        else if (row->greyed && !contact_sheet)
            why = "'" + row->label + "' is greyed out: " + WhyGreyed(index);
        if (why.empty()) continue;
        warned.push_back(index);
        warnings.push_back("--set \"" + change.text + "\" has no effect: " + why);
    }
    return warnings;
}

std::vector<std::string> IneffectiveSceneGamma(const EffectDriver& driver, bool given,
                                               PF_ParamIndex clicked) {
    if (!given || clicked == kGammaInfoControl) return {};
    const std::vector<standin::ControlRow> rows = driver.Controls();
    const standin::ControlRow* detect = RowOf(rows, kAutoDetectGammaControl);
    // A render (`clicked` 0) with Auto Detect Gamma at 1 gets no warning; at 0, or with no such
    // row or value, it falls through to the last message.
    if (clicked == 0 && detect && detect->value && *detect->value != 0) return {};
    if (clicked != 0) return {"--scene-gamma has no effect on this click: only Gamma Info reads it"};
    return {
        "--scene-gamma has no effect: Auto Detect Gamma is off, so Gamma Correction "
        "decides"};
}

}  // namespace velmora_cli
