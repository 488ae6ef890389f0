#include "effect_vocabulary.h"

#include "shell/effect_ids.h"
#include "text.h"

namespace velmora_cli {

const PF_ParamIndex kBackgroundLayerControl = PARAM_BACKGROUND_LAYER;
const PF_ParamIndex kViewControl = PARAM_VIEW;

bool IsSeparator(const std::string& choice) { return choice == "(-"; }

const std::vector<ViewChoice>& SheetViews() {
    static const std::vector<ViewChoice> views = {{"Background", VIEW_BACKGROUND},
                                                  {"Wrap Matte", VIEW_WRAP_MATTE},
                                                  {"Wrap Solo", VIEW_WRAP_SOLO},
                                                  {"Wrap on Black", VIEW_WRAP_ON_BLACK},
                                                  {"Final Composite", VIEW_FINAL_COMPOSITE}};
    return views;
}

int ViewValue(const std::vector<standin::ControlRow>& rows, const std::string& name) {
    for (const standin::ControlRow& row : rows) {
        if (row.index != PARAM_VIEW) continue;
        const std::vector<std::string>& choices = row.choices;
        long number = 0;
        if (ParseCount(name, &number))
            return number >= 1 && size_t(number) <= choices.size() &&
                           !IsSeparator(choices[size_t(number - 1)])
                       ? int(number)
                       : 0;
        for (size_t k = 0; k < choices.size(); ++k)
            if (!IsSeparator(choices[k]) && Lower(choices[k]) == Lower(name)) return int(k + 1);
    }
    return 0;
}

}  // namespace velmora_cli
