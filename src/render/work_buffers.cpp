#include "render/work_buffers.h"

#include <cstdio>
#include <string>

#include "host/first_error.h"
#include "host/suite_handler.h"

namespace {

// One whole line per write and a flush after it, so that lines from
// concurrent renders may interleave but never break apart, and nothing is
// lost when the host goes down right after a warning.
void PrintLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool IsKnownPixelFormat(PF_PixelFormat format) {
    return format == PF_PixelFormat_ARGB128 || format == PF_PixelFormat_ARGB64 ||
           format == PF_PixelFormat_ARGB32;
}

std::string Dims(A_long width, A_long height) {
    return std::to_string(width) + " " + std::to_string(height);
}

}  // namespace

// ---------------------------------------------------------------- QV_EffectWorld

PF_Err QV_EffectWorld::ActuallyInit() {
    if (initialised) {
        PrintLine("Error: tried to init already initialised QV_EffectWorld");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!IsKnownPixelFormat(format)) {
        PrintLine(
            "Error initialising QV_EffectWorld, invalid format. Likely this belongs to a "
            "struct and the args were not passed.");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!in_dataP) {
        PrintLine(
            "Error initialising QV_EffectWorld, null pointer for in_data provided. Likely "
            "this belongs to a struct and the args were not passed.");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (width < 1 || height < 1) {
        PrintLine("Error initialising QV_EffectWorld, invalid dims: " + Dims(width, height));
        return PF_Err_BAD_CALLBACK_PARAM;
    }

    // No output record here: a missing suite is raised without a message.
    AEFX_SuiteScoper<PF_WorldSuite2> scopedSuite(in_dataP, kPFWorldSuite, kPFWorldSuiteVersion2);
    const PF_Err newErr =
        scopedSuite->PF_NewWorld(in_dataP->effect_ref, width, height, true, format, &world);
    if (newErr != PF_Err_NONE) {
        if (err == PF_Err_NONE) err = newErr;
        // A half-filled record must not look like pixels to anyone who reads it.
        world = PF_EffectWorld{};
        throw static_cast<A_long>(newErr);
    }
    worldSuite = scopedSuite.Detach();
    initialised = true;
    return PF_Err_NONE;
}

PF_EffectWorld* QV_EffectWorld::GetWorld() {
    if (!initialised)
        PrintLine("Warning, tried to GetWorld() on uninitialised QV_EffectWorld! Crash incoming.");
    return &world;
}

QV_EffectWorld::~QV_EffectWorld() {
    if (!in_dataP) {
        if (initialised) {
            PrintLine(
                "Warning, memory leak! QV_EffectWorld was initialised somehow but no "
                "in_dataP to dispose of world. This is likely impossible");
        }
        return;
    }
    if (!initialised || !worldSuite) return;
    // The suite was held since the world was made: nothing needs acquiring
    // here, so nothing can stop the world from going back.
    disposeErr = worldSuite->PF_DisposeWorld(in_dataP->effect_ref, &world);
    KeepFirstError(err, disposeErr);
    if (in_dataP->pica_basicP)
        in_dataP->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    worldSuite = nullptr;
}

// ---------------------------------------------------------------- AEGQV_WorldH

PF_Err AEGQV_WorldH::ActuallyInit() {
    if (initialised) {
        PrintLine("Error: tried to init already initialised AEGQV_WorldH");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (type < AEGP_WorldType_8 || type > AEGP_WorldType_32) {
        PrintLine(
            "Error initialising AEGQV_WorldH, invalid format. Likely this belongs to a "
            "struct and the args were not passed.");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!in_dataP) {
        PrintLine(
            "Error initialising AEGQV_WorldH, null pointer for in_data provided. Likely "
            "this belongs to a struct and the args were not passed.");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (width < 1 || height < 1) {
        PrintLine("Error initialising AEGQV_WorldH, invalid dims: " + Dims(width, height));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A buffer that failed once stays failed and does not ask the host again.
    if (err != PF_Err_NONE) return err;

    // The suite is held from here until CleanUp has given the world back.
    const SPBasicSuite* pica = in_dataP->pica_basicP;
    if (!pica) throw static_cast<A_long>(PF_Err_BAD_CALLBACK_PARAM);
    const void* table = nullptr;
    const SPErr acquired = pica->AcquireSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &table);
    if (acquired != kSPNoError || !table) {
        if (acquired == kSPNoError) pica->ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        throw static_cast<A_long>(PF_Err_BAD_CALLBACK_PARAM);
    }
    const auto* suite = static_cast<const AEGP_WorldSuite3*>(table);
    err = suite->AEGP_New(0, type, width, height, &worldH);
    if (err != PF_Err_NONE) {
        worldH = nullptr;
        pica->ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        return err;
    }
    err = suite->AEGP_FillOutPFEffectWorld(worldH, &world);
    if (err != PF_Err_NONE) {
        // The world exists but cannot be described; it is given back at once,
        // since an uninitialised buffer never disposes anything later.
        disposeErr = suite->AEGP_Dispose(worldH);
        worldH = nullptr;
        world = PF_EffectWorld{};
        pica->ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        return err;
    }
    if (in_dataP->utils && in_dataP->utils->fill) {
        in_dataP->utils->fill(in_dataP->effect_ref, nullptr, nullptr, &world);
    }
    worldSuite = suite;
    initialised = true;
    return PF_Err_NONE;
}

PF_EffectWorld* AEGQV_WorldH::GetPFWorld() {
    if (!initialised)
        PrintLine("Warning, tried to GetPFWorld() on uninitialised AEGQV_WorldH! Crash incoming.");
    return &world;
}

AEGP_WorldH AEGQV_WorldH::GetWorldH() {
    if (!initialised)
        PrintLine("Warning, tried to GetWorldH on uninitialised AEGQV_WorldH! Crash incoming.");
    return worldH;
}

PF_LRect* AEGQV_WorldH::GetExtentHint() {
    if (!initialised) {
        PrintLine("Warning, tried to GetExtentHint() on uninitialised AEGQV_WorldH! Crash incoming.");
    }
    return &world.extent_hint;
}

PF_Err AEGQV_WorldH::CleanUp() {
    if (!in_dataP) {
        if (initialised) {
            PrintLine(
                "Warning, memory leak! AEGQV_WorldH was initialised somehow but no "
                "in_dataP to dispose of world. This is likely impossible");
        }
        return err;
    }
    if (initialised && worldSuite) {
        // The suite was held since the world was made, so nothing needs
        // acquiring here and nothing can be raised out of the destructor.
        disposeErr = worldSuite->AEGP_Dispose(worldH);
        KeepFirstError(err, disposeErr);
        if (in_dataP->pica_basicP) {
            in_dataP->pica_basicP->ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        }
        worldSuite = nullptr;
        initialised = false;
    }
    return err;
}

AEGQV_WorldH::~AEGQV_WorldH() {
    if (err == PF_Err_NONE) err = CleanUp();
}
