// The wrap pipeline and its stages, run once per frame by the render driver.
#pragma once

#include "frame/render_context.h"
#include "host/suite_handler.h"

// Fills the output world for the current View from the prepared buffers.
PF_Err RenderWrap(PF_InData* in_data, myParams* params, PF_OutData* out_data);

// Builds the wrap matte in matteWork from the foreground's alpha.
PF_Err invblur(PF_InData* in_data, myParams* params, PF_OutData* out_data);
// Blurs the background work buffer in place by bgRadius.
PF_Err bgblur(PF_InData* in_data, myParams* params);

// The approximate gamma of the working colour space of the composition that
// holds the effect's layer; `gamma` keeps its value when a step fails.
PF_Err QuerySceneGamma(PF_ProgPtr effect_ref, AEGP_SuiteHandler& suites, float* gamma);
// The same query, keeping the working-space profile for a caller that still
// needs it. `*profile` is set whenever the host handed a profile out, also
// when reading its gamma failed; the caller disposes a non-null profile with
// AEGP_DisposeColorProfile.
PF_Err QuerySceneGammaKeepProfile(PF_ProgPtr effect_ref, AEGP_SuiteHandler& suites, float* gamma,
                                  AEGP_ColorProfileP* profile);
// True when a scene gamma means the pixels are gamma-encoded.
bool SceneGammaMeansLinear(float gamma);
