// Float work buffers allocated from the host for one smart-render call.
// The owner sets the public fields, calls ActuallyInit once, reads the pixel
// record through an accessor, and the destructor gives the memory back.
// Misuse is reported as a line on standard output and an error code.
#pragma once

#include "host/host_api.h"

// A world made through the PF World Suite.
class QV_EffectWorld {
public:
    QV_EffectWorld() = default;
    ~QV_EffectWorld();
    QV_EffectWorld(const QV_EffectWorld&) = delete;
    QV_EffectWorld& operator=(const QV_EffectWorld&) = delete;

    PF_Err ActuallyInit();
    PF_EffectWorld* GetWorld();

    A_long width = 0;
    A_long height = 0;
    PF_InData* in_dataP = nullptr;
    PF_Err err = PF_Err_NONE;
    PF_Err disposeErr = PF_Err_NONE;
    PF_EffectWorld world{};
    bool initialised = false;
    PF_PixelFormat format = 0;
    // Held from a successful ActuallyInit until the world is given back, so
    // that giving it back never depends on acquiring the suite once more.
    const PF_WorldSuite2* worldSuite = nullptr;
};

// A world made through the AEGP World Suite, for stages that need a handle.
class AEGQV_WorldH {
public:
    AEGQV_WorldH() = default;
    ~AEGQV_WorldH();
    AEGQV_WorldH(const AEGQV_WorldH&) = delete;
    AEGQV_WorldH& operator=(const AEGQV_WorldH&) = delete;

    PF_Err ActuallyInit();
    PF_EffectWorld* GetPFWorld();
    AEGP_WorldH GetWorldH();
    PF_LRect* GetExtentHint();
    PF_Err CleanUp();

    A_long width = 0;
    A_long height = 0;
    PF_InData* in_dataP = nullptr;
    PF_Err err = PF_Err_NONE;
    PF_Err disposeErr = PF_Err_NONE;
    PF_EffectWorld world{};
    AEGP_WorldH worldH = nullptr;
    bool initialised = false;
    AEGP_WorldType type = 0;
    // Held from a successful ActuallyInit until CleanUp gives the world back.
    const AEGP_WorldSuite3* worldSuite = nullptr;
};
