// The effect's controls, one row each: the index the code reads it by, its
// disk ID, type, label and settings, and what it does in a line a compositor
// can act on, with the unit of its value. The effect registers the rows in
// this order, the order of the params array every later command receives;
// the disk IDs are how saved projects find the values again, so neither may
// change. The explanations are data for whoever explains the controls; the
// host's panel shows what the effect registers from the rest.
#pragma once

#include <cstddef>

#include "ids/effect_ids.h"

namespace velmora::controls {

struct SliderRange {
    PF_FpShort valid_min, valid_max, slider_min, slider_max, dephault;
    A_short display_flags;
};

struct Definition {
    PF_ParamIndex index;  // checked against the row's position below
    A_long disk_id;
    PF_ParamType type;
    const char* label;  // null: the version name, built at run time
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
    const char* text;  // checkbox box text, popup choices, button text
    A_long dephault;   // checkbox 0/1, popup 1-based choice
    A_short num_choices;
    SliderRange slider;
    // What the control does, for someone about to set it; null for rows the
    // panel never shows (a group's end, the hidden Debug controls).
    const char* what = nullptr;
    // The unit of its value; empty where the range speaks for itself.
    const char* unit = "";

    constexpr Definition Explained(const char* what_it_does, const char* unit_of_value = "") const {
        Definition row = *this;
        row.what = what_it_does;
        row.unit = unit_of_value;
        return row;
    }
};

constexpr PF_ParamFlags kNone = 0;
constexpr PF_ParamFlags kCollapsed = PF_ParamFlag_START_COLLAPSED;
constexpr PF_ParamFlags kSupervised = PF_ParamFlag_SUPERVISE;
constexpr PF_ParamFlags kSupervisedStatic = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
constexpr A_short kPlain = PF_ValueDisplayFlag_NONE;
constexpr A_short kPercent = PF_ValueDisplayFlag_PERCENT;

constexpr const char* kBlendChoices = "Over|Under|(-|Screen|Add|Lighten|(-|Multiply|Soft Light";
constexpr const char* kViewChoices =
    "Background|(-|Wrap Matte|Wrap Solo|Wrap on Black|(-|Final Composite";

constexpr Definition GroupStart(PF_ParamIndex index, A_long id, const char* label,
                                PF_ParamFlags flags) {
    return {index, id, PF_Param_GROUP_START, label, flags, 0, nullptr, 0, 0, {}};
}
constexpr Definition GroupEnd(PF_ParamIndex index, A_long id) {
    return {index, id, PF_Param_GROUP_END, "", kNone, 0, nullptr, 0, 0, {}};
}
constexpr Definition Button(PF_ParamIndex index, A_long id, const char* label, const char* text,
                            PF_ParamFlags flags) {
    return {index, id, PF_Param_BUTTON, label, flags, 0, text, 0, 0, {}};
}
constexpr Definition Layer(PF_ParamIndex index, A_long id, const char* label, PF_ParamFlags flags) {
    return {index, id, PF_Param_LAYER, label, flags, 0, nullptr, PF_LayerDefault_NONE, 0, {}};
}
constexpr Definition Checkbox(PF_ParamIndex index, A_long id, const char* label, const char* box_text,
                              bool on, PF_ParamFlags flags, PF_ParamUIFlags ui_flags = PF_PUI_NONE) {
    return {index, id, PF_Param_CHECKBOX, label, flags, ui_flags, box_text, on ? 1 : 0, 0, {}};
}
constexpr Definition Popup(PF_ParamIndex index, A_long id, const char* label, const char* choices,
                           A_short num_choices, A_long dephault, PF_ParamFlags flags) {
    return {index, id, PF_Param_POPUP, label, flags, 0, choices, dephault, num_choices, {}};
}
constexpr Definition Slider(PF_ParamIndex index, A_long id, const char* label, SliderRange range) {
    return {index, id, PF_Param_FLOAT_SLIDER, label, kNone, 0, nullptr, 0, 0, range};
}

// clang-format off
inline constexpr Definition kTable[] = {
    GroupStart(PARAM_ABOUT_START,   29, "About", kCollapsed)
        .Explained("the effect's version and its maker's home page"),
    GroupStart(PARAM_VERSION_START, 30, nullptr, kNone),
    GroupEnd  (PARAM_VERSION_END,   31),
    Button    (PARAM_WEBSITE,       32, nullptr, VELMORA_WEB_DOMAIN, kSupervised)
        .Explained("open the maker's home page in the browser"),
    GroupEnd  (PARAM_ABOUT_END,     33),

    Layer   (PARAM_BACKGROUND_LAYER, 7,  "Background Layer", kSupervised)
        .Explained("the layer whose light wraps the foreground; none: no wrap"),
    Checkbox(PARAM_SILENCE_WARNINGS, 26, "", "Silence Warnings", false, kSupervisedStatic, PF_PUI_INVISIBLE)
        .Explained("stop showing the rasterization warning, for good (a preference)"),
    Slider  (PARAM_BACKGROUND_BLUR,  8,  "Background Blur",   {0, 2000, 0, 250, 10, kPlain})
        .Explained("how far the background's light is spread before it wraps", "pixels"),
    Slider  (PARAM_WRAP_WIDTH,       9,  "Wrap Width",        {0, 2000, 0, 500, 100, kPlain})
        .Explained("how far the wrap reaches in from the foreground's edges", "pixels"),
    Popup   (PARAM_BLEND_MODE,       12, "Blend Mode", kBlendChoices, 9, BLEND_SCREEN, kNone)
        .Explained("how the wrap is laid over the foreground"),
    Slider  (PARAM_EXPOSURE,         24, "Exposure",          {0, 5, 0, 2, 1, kPlain})
        .Explained("the background's brightness before it wraps", "multiplier, 1 unchanged"),
    Slider  (PARAM_TINT_SATURATION,  23, "Tint / Saturation", {-100, 1000, -100, 100, 0, kPercent})
        .Explained("the background's saturation before it wraps: below 0 towards grey (-100 grey), "
                   "above 0 more saturated; it takes no tint colour", "percent"),

    GroupStart(PARAM_LUMINANCE_BIAS_START, 18, "Luminance Bias", kCollapsed)
        .Explained("make the wrap follow the foreground's bright areas"),
    Slider    (PARAM_BIAS_AMOUNT,          19, "Bias Amount",   {0, 100, 0, 100, 0, kPercent})
        .Explained("how much the foreground's brightness weights the wrap", "percent"),
    Slider    (PARAM_BIAS_EXPOSURE,        22, "Bias Exposure", {0, 5, 0, 2, 1, kPlain})
        .Explained("the foreground's brightness as the bias reads it", "multiplier"),
    Slider    (PARAM_BIAS_GAMMA,           20, "Bias Gamma",    {0, 5, 0, 2, 1, kPlain})
        .Explained("the curve the bias puts the foreground's brightness through", "gamma, 1 straight"),
    GroupEnd  (PARAM_LUMINANCE_BIAS_END,   21),

    GroupStart(PARAM_LINEAR_WORKFLOW_START, 13, "Linear Workflow", kCollapsed)
        .Explained("work in linear light"),
    Checkbox  (PARAM_AUTO_DETECT_GAMMA,     14, "Auto Detect Gamma", "", true, kSupervisedStatic)
        .Explained("linear light when the composition's working space has a gamma above 1.6 "
                   "(--scene-gamma)"),
    Checkbox  (PARAM_GAMMA_CORRECTION,      15, "Gamma Correction",  "", false, kNone)
        .Explained("linear light, when Auto Detect Gamma is off"),
    Button    (PARAM_GAMMA_INFO,            16, "", "Gamma Info",
               PF_ParamFlag_SUPERVISE | PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN)
        .Explained("show the working space's gamma as the effect detects it"),
    GroupEnd  (PARAM_LINEAR_WORKFLOW_END,   17),

    Popup   (PARAM_VIEW,                11, "View", kViewChoices, 7, VIEW_FINAL_COMPOSITE, kSupervisedStatic)
        .Explained("what the effect shows: the background, the matte, the wrap alone, on black, or "
                   "the result"),
    Checkbox(PARAM_PREMULT_BACKGROUND,  28, "Premult Background", "", false, kNone)
        .Explained("hold the background out by its own alpha before it wraps"),
    Slider  (PARAM_BLEND_WITH_ORIGINAL, 10, "Blend With Original", {0, 100, 0, 100, 0, kPercent})
        .Explained("fade the wrap out, towards the untouched foreground", "percent"),

    // Diagnosis, hidden from users at every UI update. Top (1 to 3) puts one
    // radius's matte in place of the three merged, and clamps the background
    // before it is composited; Left, Right and Bottom reach the tint kernel's
    // record, which does not read them.
    GroupStart(PARAM_DEBUG_START, 5,  "Debug", kCollapsed).Explained("developer controls, hidden"),
    Slider    (PARAM_LEFT,        1,  "Left",   {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_TOP,         2,  "Top",    {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_RIGHT,       3,  "Right",  {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_BOTTOM,      4,  "Bottom", {-1000, 1000, 0, 5, 0, kPlain}),
    // Read nowhere; registered so that saved projects find every control at its index and disk ID.
    Checkbox  (PARAM_AESDK_BLUR,  25, "", "AESDK Blur", false, kNone),
    // Not animatable: it marks whether the instance has been set up once.
    Checkbox  (PARAM_INIT,        27, "Init", "", false, PF_ParamFlag_CANNOT_TIME_VARY),
    GroupEnd  (PARAM_DEBUG_END,   6),
};
// clang-format on

constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];
static_assert(kCount == PARAM_COUNT - 1, "every control but the input has a row");

namespace checks {

constexpr std::size_t Length(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

constexpr A_short CountChoices(const char* s) {
    A_short n = 1;
    for (; *s; ++s) n += (*s == '|');
    return n;
}

constexpr bool RowsAreConsistent() {
    for (std::size_t i = 0; i < kCount; ++i) {
        const Definition& row = kTable[i];
        if (row.index != static_cast<PF_ParamIndex>(i + 1)) return false;
        if (row.label && Length(row.label) > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
        if (row.type == PF_Param_POPUP) {
            if (CountChoices(row.text) != row.num_choices) return false;
            if (row.dephault < 1 || row.dephault > row.num_choices) return false;
        }
        if (row.disk_id < 1) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kTable[j].disk_id == row.disk_id) return false;
    }
    return true;
}
static_assert(RowsAreConsistent(),
              "rows in index order, labels fit the host's name field, popups count their choices, "
              "each disk ID its own");

// Choice `value` (1-based) of a popup's '|'-separated `choices` is `name`.
constexpr bool ChoiceIs(const char* choices, A_long value, const char* name) {
    for (A_long k = 1; k < value; ++k) {
        while (*choices && *choices != '|') ++choices;
        if (!*choices) return false;
        ++choices;
    }
    while (*name && *choices == *name) ++choices, ++name;
    return !*name && (!*choices || *choices == '|');
}
static_assert(ChoiceIs(kBlendChoices, BLEND_OVER, "Over") &&
                  ChoiceIs(kBlendChoices, BLEND_UNDER, "Under") &&
                  ChoiceIs(kBlendChoices, BLEND_SCREEN, "Screen") &&
                  ChoiceIs(kBlendChoices, BLEND_ADD, "Add") &&
                  ChoiceIs(kBlendChoices, BLEND_LIGHTEN, "Lighten") &&
                  ChoiceIs(kBlendChoices, BLEND_MULTIPLY, "Multiply") &&
                  ChoiceIs(kBlendChoices, BLEND_SOFT_LIGHT, "Soft Light"),
              "each Blend Mode value is its choice's number");
static_assert(ChoiceIs(kViewChoices, VIEW_BACKGROUND, "Background") &&
                  ChoiceIs(kViewChoices, VIEW_WRAP_MATTE, "Wrap Matte") &&
                  ChoiceIs(kViewChoices, VIEW_WRAP_SOLO, "Wrap Solo") &&
                  ChoiceIs(kViewChoices, VIEW_WRAP_ON_BLACK, "Wrap on Black") &&
                  ChoiceIs(kViewChoices, VIEW_FINAL_COMPOSITE, "Final Composite"),
              "each View value is its choice's number");

}  // namespace checks

}  // namespace velmora::controls
