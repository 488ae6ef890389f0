// Registers the effect's controls. The table below is the one place where a
// control's label, type, disk ID and settings are written down; its order is
// the order of the params array every later command receives, and the disk
// IDs are how saved projects find the values again, so neither may change.
#include "shell/params_setup.h"

#include <cstdio>
#include <cstring>

#include "ids/effect_ids.h"

namespace {

struct SliderRange {
    PF_FpShort valid_min, valid_max, slider_min, slider_max, dephault;
    A_short display_flags;
};

struct ControlRow {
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
};

constexpr PF_ParamFlags kNone = 0;
constexpr PF_ParamFlags kCollapsed = PF_ParamFlag_START_COLLAPSED;
constexpr PF_ParamFlags kSupervised = PF_ParamFlag_SUPERVISE;
constexpr PF_ParamFlags kSupervisedStatic = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
constexpr A_short kPlain = PF_ValueDisplayFlag_NONE;
constexpr A_short kPercent = PF_ValueDisplayFlag_PERCENT;

constexpr const char* kBlendChoices = "Over|Under|(-|Screen|Add|Lighten|(-|Multiply|Soft Light";
constexpr const char* kViewChoices = "Background|(-|Wrap Matte|Wrap Solo|Wrap on Black|(-|Final Composite";

constexpr ControlRow GroupStart(PF_ParamIndex index, A_long id, const char* label,
                                PF_ParamFlags flags) {
    return {index, id, PF_Param_GROUP_START, label, flags, 0, nullptr, 0, 0, {}};
}
constexpr ControlRow GroupEnd(PF_ParamIndex index, A_long id) {
    return {index, id, PF_Param_GROUP_END, "", kNone, 0, nullptr, 0, 0, {}};
}
constexpr ControlRow Button(PF_ParamIndex index, A_long id, const char* label, const char* text,
                            PF_ParamFlags flags) {
    return {index, id, PF_Param_BUTTON, label, flags, 0, text, 0, 0, {}};
}
constexpr ControlRow Layer(PF_ParamIndex index, A_long id, const char* label, PF_ParamFlags flags) {
    return {index, id, PF_Param_LAYER, label, flags, 0, nullptr, PF_LayerDefault_NONE, 0, {}};
}
constexpr ControlRow Checkbox(PF_ParamIndex index, A_long id, const char* label, const char* box_text,
                              bool on, PF_ParamFlags flags, PF_ParamUIFlags ui_flags = PF_PUI_NONE) {
    return {index, id, PF_Param_CHECKBOX, label, flags, ui_flags, box_text, on ? 1 : 0, 0, {}};
}
constexpr ControlRow Popup(PF_ParamIndex index, A_long id, const char* label, const char* choices,
                           A_short num_choices, A_long dephault, PF_ParamFlags flags) {
    return {index, id, PF_Param_POPUP, label, flags, 0, choices, dephault, num_choices, {}};
}
constexpr ControlRow Slider(PF_ParamIndex index, A_long id, const char* label, SliderRange range) {
    return {index, id, PF_Param_FLOAT_SLIDER, label, kNone, 0, nullptr, 0, 0, range};
}

// clang-format off
constexpr ControlRow kControls[] = {
    GroupStart(PARAM_ABOUT_START,   DISK_ID_ABOUT_START,   "About", kCollapsed),
    GroupStart(PARAM_VERSION_START, DISK_ID_VERSION_START, nullptr, kNone),
    GroupEnd  (PARAM_VERSION_END,   DISK_ID_VERSION_END),
    Button    (PARAM_WEBSITE,       DISK_ID_WEBSITE,       nullptr, VELMORA_WEB_DOMAIN, kSupervised),
    GroupEnd  (PARAM_ABOUT_END,     DISK_ID_ABOUT_END),

    Layer   (PARAM_BACKGROUND_LAYER, DISK_ID_BACKGROUND_LAYER, "Background Layer", kSupervised),
    Checkbox(PARAM_SILENCE_WARNINGS, DISK_ID_SILENCE_WARNINGS, "", "Silence Warnings", false,
             kSupervisedStatic, PF_PUI_INVISIBLE),
    Slider  (PARAM_BACKGROUND_BLUR,  DISK_ID_BACKGROUND_BLUR,  "Background Blur",   {0, 2000, 0, 250, 10, kPlain}),
    Slider  (PARAM_WRAP_WIDTH,       DISK_ID_WRAP_WIDTH,       "Wrap Width",        {0, 2000, 0, 500, 100, kPlain}),
    Popup   (PARAM_BLEND_MODE,       DISK_ID_BLEND_MODE,       "Blend Mode", kBlendChoices, 9, BLEND_SCREEN, kNone),
    Slider  (PARAM_EXPOSURE,         DISK_ID_EXPOSURE,         "Exposure",          {0, 5, 0, 2, 1, kPlain}),
    Slider  (PARAM_TINT_SATURATION,  DISK_ID_TINT_SATURATION,  "Tint / Saturation", {-100, 1000, -100, 100, 0, kPercent}),

    GroupStart(PARAM_LUMINANCE_BIAS_START, DISK_ID_LUMINANCE_BIAS_START, "Luminance Bias", kCollapsed),
    Slider    (PARAM_BIAS_AMOUNT,          DISK_ID_BIAS_AMOUNT,          "Bias Amount",   {0, 100, 0, 100, 0, kPercent}),
    Slider    (PARAM_BIAS_EXPOSURE,        DISK_ID_BIAS_EXPOSURE,        "Bias Exposure", {0, 5, 0, 2, 1, kPlain}),
    Slider    (PARAM_BIAS_GAMMA,           DISK_ID_BIAS_GAMMA,           "Bias Gamma",    {0, 5, 0, 2, 1, kPlain}),
    GroupEnd  (PARAM_LUMINANCE_BIAS_END,   DISK_ID_LUMINANCE_BIAS_END),

    GroupStart(PARAM_LINEAR_WORKFLOW_START, DISK_ID_LINEAR_WORKFLOW_START, "Linear Workflow", kCollapsed),
    Checkbox  (PARAM_AUTO_DETECT_GAMMA,     DISK_ID_AUTO_DETECT_GAMMA,     "Auto Detect Gamma", "", true, kSupervisedStatic),
    Checkbox  (PARAM_GAMMA_CORRECTION,      DISK_ID_GAMMA_CORRECTION,      "Gamma Correction",  "", false, kNone),
    Button    (PARAM_GAMMA_INFO,            DISK_ID_GAMMA_INFO,            "", "Gamma Info",
               PF_ParamFlag_SUPERVISE | PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN),
    GroupEnd  (PARAM_LINEAR_WORKFLOW_END,   DISK_ID_LINEAR_WORKFLOW_END),

    Popup   (PARAM_VIEW,                DISK_ID_VIEW,                "View", kViewChoices, 7, VIEW_FINAL_COMPOSITE,
             kSupervisedStatic),
    Checkbox(PARAM_PREMULT_BACKGROUND,  DISK_ID_PREMULT_BACKGROUND,  "Premult Background", "", false, kNone),
    Slider  (PARAM_BLEND_WITH_ORIGINAL, DISK_ID_BLEND_WITH_ORIGINAL, "Blend With Original", {0, 100, 0, 100, 0, kPercent}),

    // Diagnosis, hidden from users at every UI update. Top (1 to 3) puts one
    // radius's matte in place of the three merged, and clamps the background
    // before it is composited; Left, Right and Bottom reach the tint kernel's
    // record, which does not read them.
    GroupStart(PARAM_DEBUG_START, DISK_ID_DEBUG_START, "Debug", kCollapsed),
    Slider    (PARAM_LEFT,        DISK_ID_LEFT,        "Left",   {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_TOP,         DISK_ID_TOP,         "Top",    {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_RIGHT,       DISK_ID_RIGHT,       "Right",  {-1000, 1000, 0, 5, 0, kPlain}),
    Slider    (PARAM_BOTTOM,      DISK_ID_BOTTOM,      "Bottom", {-1000, 1000, 0, 5, 0, kPlain}),
    // Read nowhere; registered so that saved projects find every control at its index and disk ID.
    Checkbox  (PARAM_AESDK_BLUR,  DISK_ID_AESDK_BLUR,  "", "AESDK Blur", false, kNone),
    // Not animatable: it marks whether the instance has been set up once.
    Checkbox  (PARAM_INIT,        DISK_ID_INIT,        "Init", "", false, PF_ParamFlag_CANNOT_TIME_VARY),
    GroupEnd  (PARAM_DEBUG_END,   DISK_ID_DEBUG_END),
};
// clang-format on

constexpr size_t kRowCount = sizeof kControls / sizeof kControls[0];
static_assert(kRowCount == PARAM_COUNT - 1, "every control but the input has a row");

constexpr size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

constexpr A_short CountChoices(const char* s) {
    A_short n = 1;
    for (; *s; ++s) n += (*s == '|');
    return n;
}

constexpr bool RowsAreConsistent() {
    for (size_t i = 0; i < kRowCount; ++i) {
        const ControlRow& row = kControls[i];
        if (row.index != static_cast<PF_ParamIndex>(i + 1)) return false;
        if (row.label && Length(row.label) > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
        if (row.type == PF_Param_POPUP) {
            if (CountChoices(row.text) != row.num_choices) return false;
            if (row.dephault < 1 || row.dephault > row.num_choices) return false;
        }
    }
    return true;
}
static_assert(RowsAreConsistent(),
              "rows in index order, labels fit the host's name field, popups count their choices");

// "Velmora v1.0.0": labels the version group and the website button.
void VersionName(char (&out)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1]) {
    std::snprintf(out, sizeof out, "%s v%d.%d.%d", VELMORA_NAME, MAJOR_VERSION, MINOR_VERSION,
                  BUG_VERSION);
}

void Fill(const ControlRow& row, const char* version_name, const PF_ANSICallbacks& ansi,
          PF_ParamDef& def) {
    std::memset(&def, 0, sizeof def);
    def.uu.id = row.disk_id;
    def.param_type = row.type;
    def.flags = row.flags;
    def.ui_flags = row.ui_flags;
    ansi.strcpy(def.name, row.label ? row.label : version_name);

    switch (row.type) {
    case PF_Param_LAYER: def.u.ld.dephault = row.dephault; break;
    case PF_Param_CHECKBOX:
        def.u.bd.value = row.dephault;
        def.u.bd.dephault = static_cast<PF_Boolean>(row.dephault);
        def.u.bd.u.nameptr = row.text;
        break;
    case PF_Param_POPUP:
        def.u.pd.num_choices = row.num_choices;
        def.u.pd.dephault = static_cast<A_short>(row.dephault);
        def.u.pd.value = row.dephault;
        def.u.pd.u.namesptr = row.text;
        break;
    case PF_Param_FLOAT_SLIDER:
        def.u.fs_d.valid_min = row.slider.valid_min;
        def.u.fs_d.valid_max = row.slider.valid_max;
        def.u.fs_d.slider_min = row.slider.slider_min;
        def.u.fs_d.slider_max = row.slider.slider_max;
        def.u.fs_d.dephault = row.slider.dephault;
        def.u.fs_d.value = row.slider.dephault;
        def.u.fs_d.precision = 2;
        def.u.fs_d.display_flags = row.slider.display_flags;
        def.u.fs_d.fs_flags = 0;
        def.u.fs_d.curve_tolerance = 0.05f;
        break;
    case PF_Param_BUTTON: def.u.button_d.u.namesptr = row.text; break;
    default: break;  // group starts and ends carry nothing more
    }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                   PF_LayerDef* /*output*/) {
    if (!in_data->utils || !in_data->utils->ansi.strcpy || !in_data->inter.add_param) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    char version_name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    VersionName(version_name);

    PF_ParamDef def;
    for (const ControlRow& row : kControls) {
        Fill(row, version_name, in_data->utils->ansi, def);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
    }
    std::memset(&def, 0, sizeof def);
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}
