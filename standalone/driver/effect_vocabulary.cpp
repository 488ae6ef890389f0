/*
 * Answers questions about the effect's controls from its identifiers and its control table.
 * Explanations and the view list come from that table, while a view's name is looked up in the
 * rows the caller passes. The reasons for a hidden or greyed control are sentences chosen by
 * index, one of them also by the preference stored in the host.
 */
#include "effect_vocabulary.h"

#include "effect_preferences.h"
#include "ids/controls.h"
#include "ids/effect_ids.h"
#include "shell/param_ui.h"
#include "standin/host.h"

namespace velmora_driver {

// The header's extern declarations give these constants external linkage; a const defined without
// them would be local to this source.
const PF_ParamIndex kBackgroundLayerControl = PARAM_BACKGROUND_LAYER;
const PF_ParamIndex kViewControl = PARAM_VIEW;
const PF_ParamIndex kSilenceWarningsControl = PARAM_SILENCE_WARNINGS;
const PF_ParamIndex kWebsiteControl = PARAM_WEBSITE;
const PF_ParamIndex kAutoDetectGammaControl = PARAM_AUTO_DETECT_GAMMA;
const PF_ParamIndex kGammaInfoControl = PARAM_GAMMA_INFO;

const char kPreferenceSection[] = VELMORA_PREF_SECTION;
const char kSilenceWarningsKey[] = VELMORA_PREF_SILENCE_WARNINGS;

// The table starts at 0 and control indexes at 1, so row 3 reads kTable[2]. Testing for less than
// 1 first keeps a negative index from turning into a huge size_t.
ControlExplanation ExplanationOf(const standin::ControlRow& row) {
    if (row.index < 1 || size_t(row.index) > velmora::controls::kCount || !row.disk_id) return {};
    const velmora::controls::Definition& definition = velmora::controls::kTable[row.index - 1];
    if (definition.disk_id != *row.disk_id) return {};
    return {definition.what, definition.unit};
}

const std::vector<ViewChoice>& SheetViews() {
    // Every choice of the View popup but its separators, as its row lists them.
    static const std::vector<std::string> choices =
        standin::SplitChoices(velmora::controls::kTable[PARAM_VIEW - 1].text);
    // The names point into `choices`, which must therefore stay static and unchanged. Values count
    // separators too: "A", a separator, "B" give A=1 and B=3.
    static const std::vector<ViewChoice> views = [] {
        std::vector<ViewChoice> listed;
        for (size_t k = 0; k < choices.size(); ++k)
            if (!standin::IsSeparator(choices[k])) listed.push_back({choices[k].c_str(), int(k + 1)});
        return listed;
    }();
    return views;
}

// Gives 0 also when `rows` has no View row.
int ViewValue(const std::vector<standin::ControlRow>& rows, const std::string& name) {
    for (const standin::ControlRow& row : rows)
        if (row.index == PARAM_VIEW) return int(standin::ChoiceNumber(row.choices, name));
    return 0;
}

std::string WhyHidden(standin::Host& host, PF_ParamIndex index) {
    if (index == PARAM_SILENCE_WARNINGS) {
        // The effect reveals the checkbox only beside its rasterization
        // warning, and hides it again once clicked.
        if (WarningsSilenced(host))
            return "the rasterization warning is silenced for good (Silence Warnings=1 in " +
                   PreferencesFileOf(host) + ") and the checkbox shows only with the warning; " +
                   kResetHint;
        return "the checkbox shows only with the rasterization warning, which a collapsed "
               "foreground layer (--foreground-collapse) does not get";
    }
    if (index == PARAM_GAMMA_INFO)
        return "the effect shows it only while Auto Detect Gamma is on "
               "(--set \"Auto Detect Gamma=on\" first)";
    // Both ends of the group count as part of it.
    if (index >= PARAM_DEBUG_START && index <= PARAM_DEBUG_END)
        return "the effect keeps its Debug group hidden; it holds nothing to set";
    if (index == PARAM_VERSION_START) return "the effect hides its version row";
    return "the effect hides it";
}

// Does not check that the control is grey; the caller must know that already.
std::string WhyGreyed(PF_ParamIndex index) {
    if (index == PARAM_BLEND_MODE || index == PARAM_BLEND_WITH_ORIGINAL)
        return "the effect blends only in the Final Composite view";
    if (index == PARAM_GAMMA_CORRECTION)
        return "Auto Detect Gamma decides while it is on (--set \"Auto Detect Gamma=off\" "
               "first)";
    return "the effect greys it out";
}

}  // namespace velmora_driver
