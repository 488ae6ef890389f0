// What the AEGP handles the host hands out point at. Layer and composition
// handles belong to the composition and live as long as it does; effect,
// stream, world and profile handles are allocated per request, counted, and
// must be disposed by the plug-in.
#pragma once

#include "host/pf_suites.h"

namespace standin {
class Host;
}

struct _AEGP_Layer {
    standin::Host* host;
    A_long layer_id;
};

struct _AEGP_Comp {
    standin::Host* host;
};

struct _AEGP_Effect {
    standin::Host* host;
};

struct _AEGP_Stream {
    standin::Host* host;
    PF_ParamIndex index;  // the effect parameter the stream belongs to
};

struct _AEGP_World {
    PF_EffectWorld world;
    AEGP_WorldType type;
};

struct _AEGP_PersistentBlob {
    standin::Host* host;
};

struct _AEGP_ColorProfile {
    A_FpShort approximate_gamma;
};
