// Float work buffers allocated from the host for one smart-render call.
// The owner sets the public fields, calls Allocate once, reads the pixel
// record through an accessor, and the destructor gives the memory back.
// Misuse is reported as a line on standard output and an error code; the
// lines call the buffers by their earlier names, as users have seen them.
#pragma once

#include "host/host_api.h"

// What both kinds of buffer hold, and the checks and lines they share. The
// kind passed to the helpers names the buffer in the lines it prints.
class WorkBuffer {
public:
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    A_long width = 0;
    A_long height = 0;
    PF_InData* in_dataP = nullptr;
    PF_Err err = PF_Err_NONE;
    PF_Err disposeErr = PF_Err_NONE;
    PF_EffectWorld world{};
    bool initialised = false;

protected:
    WorkBuffer() = default;
    ~WorkBuffer() = default;

    // The misuse Allocate refuses before it asks the host anything, in the
    // order checked: a second allocation, an unknown format or type, no
    // in_data, a size under one pixel. Prints its line and returns 516;
    // 0 when there is none.
    PF_Err RefuseMisuse(const char* kind, bool formatKnown) const;
    // An accessor's warning when the world was never allocated.
    void WarnIfUnallocated(const char* kind, const char* accessor) const;
    // False when there is no in_data to give a world back through, with a
    // warning when an allocated world is lost that way.
    bool CanGiveBack(const char* kind) const;
    // A dispose call's result: kept in disposeErr, and in err when it is the first error.
    void KeepDisposeResult(PF_Err result);
};

// A world made through the PF World Suite.
class PFWorkBuffer : public WorkBuffer {
public:
    PFWorkBuffer() = default;
    ~PFWorkBuffer();

    PF_Err Allocate();
    PF_EffectWorld* GetWorld();

    PF_PixelFormat format = 0;
    // Held from a successful Allocate until the world is given back, so
    // that giving it back never depends on acquiring the suite once more.
    const PF_WorldSuite2* worldSuite = nullptr;
};

// A world made through the AEGP World Suite, for stages that need a handle.
class AEGPWorkBuffer : public WorkBuffer {
public:
    AEGPWorkBuffer() = default;
    ~AEGPWorkBuffer();

    PF_Err Allocate();
    PF_EffectWorld* GetPFWorld();
    AEGP_WorldH GetWorldH();
    PF_LRect* GetExtentHint();
    PF_Err CleanUp();

    AEGP_WorldH worldH = nullptr;
    AEGP_WorldType type = 0;
    // Held from a successful Allocate until CleanUp gives the world back.
    const AEGP_WorldSuite3* worldSuite = nullptr;
};
