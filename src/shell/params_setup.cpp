// Registers the effect's controls, a host parameter from each row of their
// table (ids/controls.h) in the table's order.
#include "shell/params_setup.h"

#include <cstdio>
#include <cstring>

#include "ids/controls.h"
#include "ids/effect_ids.h"

namespace {

using velmora::controls::Definition;

// "Velmora v1.0.0": labels the version group and the website button.
void VersionName(char (&out)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1]) {
    // A longer text is cut to the buffer and still null-terminated, so a long VELMORA_NAME
    // shortens the label instead of writing past `out`.
    std::snprintf(out, sizeof out, "%s v%d.%d.%d", VELMORA_NAME, MAJOR_VERSION, MINOR_VERSION,
                  BUG_VERSION);
}

// Turns one table row into the host's parameter record. Only the union member that belongs to
// row.type is written, so a new control type with settings of its own needs a case here, or it is
// registered with them zeroed.
void Fill(const Definition& row, const char* version_name, const PF_ANSICallbacks& ansi,
          PF_ParamDef& def) {
    // The caller reuses one record for all rows; without this, union fields of the previous row
    // would leak into the next control.
    std::memset(&def, 0, sizeof def);
    def.uu.id = row.disk_id;
    def.param_type = row.type;
    def.flags = row.flags;
    def.ui_flags = row.ui_flags;
    // A null label marks a row that shows the version text instead.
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
    // Fill needs strcpy and the loop needs add_param; checking both here fails before the first
    // control is registered.
    if (!in_data->utils || !in_data->utils->ansi.strcpy || !in_data->inter.add_param) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    char version_name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    VersionName(version_name);

    PF_ParamDef def;
    for (const Definition& row : velmora::controls::kTable) {
        Fill(row, version_name, in_data->utils->ansi, def);
        // Index -1 appends, so the table's order becomes the order of the params array. The first
        // refusal ends setup with num_params not yet set.
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
    }
    std::memset(&def, 0, sizeof def);
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}
