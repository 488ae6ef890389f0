// The gamma of the working colour space of the composition that holds the
// effect's layer, as the host reports it. Asked by the render's linear-light
// decision and by the Gamma Info button.
#pragma once

#include "host/suite_handler.h"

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
