// The effect's external vocabulary: version, global flags, parameter indices
// and popup values (the controls' disk IDs are in their rows, ids/controls.h).
// Stored projects depend on every number here.
#pragma once

#include "host/host_api.h"

// ---------------------------------------------------------------- version
#define MAJOR_VERSION 1
#define MINOR_VERSION 0
#define BUG_VERSION 0
#define STAGE_VERSION PF_Stage_DEVELOP
#define BUILD_VERSION 1

#define VELMORA_NAME "Velmora"
#define VELMORA_CATEGORY "Kestrelyn"
#define VELMORA_MATCH_NAME "QVRN"
#define VELMORA_DESCRIPTION "\n\nWraps your layer in background luminance."

namespace velmora {

constexpr A_u_long kPackedVersion =
    PF_VERSION(MAJOR_VERSION, MINOR_VERSION, BUG_VERSION, STAGE_VERSION, BUILD_VERSION);
static_assert(kPackedVersion == 0x00080001, "version word");

constexpr A_long kGlobalOutFlags = PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr A_long kGlobalOutFlags2 =
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
    PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kGlobalOutFlags == 0x04000000, "out_flags");
static_assert(kGlobalOutFlags2 == 0x08001408, "out_flags2");

}  // namespace velmora

// ---------------------------------------------------------------- parameters
enum {
    PARAM_INPUT = 0,
    PARAM_ABOUT_START,
    PARAM_VERSION_START,
    PARAM_VERSION_END,
    PARAM_WEBSITE,
    PARAM_ABOUT_END,
    PARAM_BACKGROUND_LAYER,
    PARAM_SILENCE_WARNINGS,
    PARAM_BACKGROUND_BLUR,
    PARAM_WRAP_WIDTH,
    PARAM_BLEND_MODE,
    PARAM_EXPOSURE,
    PARAM_TINT_SATURATION,
    PARAM_LUMINANCE_BIAS_START,
    PARAM_BIAS_AMOUNT,
    PARAM_BIAS_EXPOSURE,
    PARAM_BIAS_GAMMA,
    PARAM_LUMINANCE_BIAS_END,
    PARAM_LINEAR_WORKFLOW_START,
    PARAM_AUTO_DETECT_GAMMA,
    PARAM_GAMMA_CORRECTION,
    PARAM_GAMMA_INFO,
    PARAM_LINEAR_WORKFLOW_END,
    PARAM_VIEW,
    PARAM_PREMULT_BACKGROUND,
    PARAM_BLEND_WITH_ORIGINAL,
    PARAM_DEBUG_START,
    PARAM_LEFT,
    PARAM_TOP,
    PARAM_RIGHT,
    PARAM_BOTTOM,
    PARAM_AESDK_BLUR,
    PARAM_INIT,
    PARAM_DEBUG_END,
    PARAM_COUNT
};
static_assert(PARAM_COUNT == 34, "parameter count");

// Blend Mode popup values (1-based; 3 and 7 are separators).
enum {
    BLEND_OVER = 1,
    BLEND_UNDER = 2,
    BLEND_SCREEN = 4,
    BLEND_ADD = 5,
    BLEND_LIGHTEN = 6,
    BLEND_MULTIPLY = 8,
    BLEND_SOFT_LIGHT = 9,
};

// View popup values (1-based; 2 and 6 are separators).
enum {
    VIEW_BACKGROUND = 1,
    VIEW_WRAP_MATTE = 3,
    VIEW_WRAP_SOLO = 4,
    VIEW_WRAP_ON_BLACK = 5,
    VIEW_FINAL_COMPOSITE = 7,
};
