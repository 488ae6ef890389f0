// The render context of one smart-render call: the parameter snapshot, the
// settings derived from it, the work buffers and the worlds the pipeline
// works on. Lives on the render call's stack; every field starts at zero.
#pragma once

#include "frame/work_buffers.h"
#include "ids/effect_ids.h"

struct RenderContext {
    RenderContext() = default;
    // Buffers are released in this order: bgFloat, fgFloat, matteWork, bgWork.
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    A_long view = 0;
    AEGPWorkBuffer bgWork;
    AEGPWorkBuffer matteWork;
    PF_EffectWorld* fgP = nullptr;
    PFWorkBuffer fgFloat;
    PF_EffectWorld* outP = nullptr;
    PF_EffectWorld* out8P = nullptr;
    PF_EffectWorld* bgP = nullptr;
    PFWorkBuffer bgFloat;
    PF_TransferMode xfer = 0;
    PF_ParamDef params[PARAM_COUNT] = {};
    double downsample = 0;
    double wrapHalf = 0;
    double bgRadius = 0;
    double exposure = 0;
    double wrapRadiiF[3] = {};
    A_long wrapRadii[3] = {};
    double opacityD = 0;
    A_u_char opacity = 0;
    double tint = 0;
    double biasAmount = 0;
    double biasAmount255 = 0;
    A_u_char biasOn = 0;
    bool biasGammaOn = false;
    double biasInvGamma = 0;
    double biasExposure = 0;
    bool autoDetect = false;
    bool linear = false;
    float sceneGamma = 0;
    double debugLeft = 0;
    double debugTop = 0;
    double debugRight = 0;
    double debugBottom = 0;
    bool premultBg = false;
};
