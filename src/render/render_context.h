// The render context of one smart-render call: the parameter snapshot, the
// settings derived from it, the work buffers and the worlds the pipeline
// works on. Lives on the render call's stack; every field starts at zero.
#pragma once

#include "render/work_buffers.h"
#include "ids/effect_ids.h"

struct myParams {
    myParams() = default;
    // Buffers are released in this order: bgFloat, fgFloat, matteWork, bgWork.
    ~myParams();
    myParams(const myParams&) = delete;
    myParams& operator=(const myParams&) = delete;

    A_long view = 0;  // the View popup's value
    // The background as the pipeline prepares it, and the wrap matte.
    AEGQV_WorldH bgWork;
    AEGQV_WorldH matteWork;
    // SmartRender makes fgFloat (the input in float) and bgFloat (the
    // background at the input's size), and sets outP, the float world the
    // result goes to: the host's output, or a float buffer standing in for
    // out8P, the host's 8-bit output. fgP and bgP are the worlds the pipeline
    // works on: fgFloat's, and bgFloat's until bgWork takes its place.
    PF_EffectWorld* fgP = nullptr;
    QV_EffectWorld fgFloat;
    PF_EffectWorld* outP = nullptr;
    PF_EffectWorld* out8P = nullptr;
    PF_EffectWorld* bgP = nullptr;
    QV_EffectWorld bgFloat;
    PF_TransferMode xfer = 0;              // the Blend Mode's transfer mode
    PF_ParamDef params[PARAM_COUNT] = {};  // the controls' snapshot, by index
    // The settings derived from the snapshot. Distances are in pixels of the
    // frame's resolution: both axes follow the horizontal downsample factor.
    double downsample = 0;
    double wrapHalf = 0;  // half the Wrap Width
    double bgRadius = 0;  // the background blur's radius
    double exposure = 0;
    double wrapRadiiF[3] = {};  // the matte's radii: wrapHalf / 4, / 2, whole
    A_long wrapRadii[3] = {};   // the same, truncated
    double opacityD = 0;        // the wrap's opacity on 0 to 255
    A_u_char opacity = 0;
    double tint = 0;
    double biasAmount = 0;  // on 0 to 1, and biasAmount255 on 0 to 255
    double biasAmount255 = 0;
    A_u_char biasOn = 0;  // biasAmount255 truncated: not 0 runs the bias
    bool biasGammaOn = false;
    double biasInvGamma = 0;
    double biasExposure = 0;
    bool autoDetect = false;
    bool linear = false;   // worked in linear light: SmartRender closes the gamma
    float sceneGamma = 0;  // asked of the host only with Auto Detect Gamma
    double debugLeft = 0;
    double debugTop = 0;
    double debugRight = 0;
    double debugBottom = 0;
    bool premultBg = false;
};
