#include "frame/work_buffers.h"

#include <cstdio>
#include <string>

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

// The names the lines give the buffers: those users have seen.
constexpr char kPFKind[] = "QV_EffectWorld";
constexpr char kAEGPKind[] = "AEGQV_WorldH";

}  // namespace

// ---------------------------------------------------------------- WorkBuffer

PF_Err WorkBuffer::RefuseMisuse(const char* kind, bool formatKnown) const {
    // The line is only built for a refusal: a buffer used rightly allocates nothing here.
    if (!initialised && formatKnown && in_dataP && width >= 1 && height >= 1) return PF_Err_NONE;
    const std::string name = kind;
    const char* const kNotPassed = "Likely this belongs to a struct and the args were not passed.";
    std::string line;
    if (initialised) {
        line = "Error: tried to init already initialised " + name;
    } else if (!formatKnown) {
        line = "Error initialising " + name + ", invalid format. " + kNotPassed;
    } else if (!in_dataP) {
        line = "Error initialising " + name + ", null pointer for in_data provided. " + kNotPassed;
    } else if (width < 1 || height < 1) {
        line = "Error initialising " + name + ", invalid dims: " + std::to_string(width) + " " +
               std::to_string(height);
    }
    PrintLine(line);
    return PF_Err_BAD_CALLBACK_PARAM;
}

void WorkBuffer::WarnIfUnallocated(const char* kind, const char* accessor) const {
    if (initialised) return;
    PrintLine(std::string("Warning, tried to ") + accessor + " on uninitialised " + kind +
              "! Crash incoming.");
}

bool WorkBuffer::CanGiveBack(const char* kind) const {
    if (in_dataP) return true;
    if (initialised) {
        PrintLine(std::string("Warning, memory leak! ") + kind +
                  " was initialised somehow but no in_dataP to dispose of world. This is likely "
                  "impossible");
    }
    return false;
}

void WorkBuffer::KeepDisposeResult(PF_Err result) {
    disposeErr = result;
    if (disposeErr != PF_Err_NONE && err == PF_Err_NONE) err = disposeErr;
}

// ---------------------------------------------------------------- PFWorkBuffer

PF_Err PFWorkBuffer::Allocate() {
    if (const PF_Err refused = RefuseMisuse(kPFKind, IsKnownPixelFormat(format))) return refused;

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

PF_EffectWorld* PFWorkBuffer::GetWorld() {
    WarnIfUnallocated(kPFKind, "GetWorld()");
    return &world;
}

PFWorkBuffer::~PFWorkBuffer() {
    if (!CanGiveBack(kPFKind)) return;
    if (!initialised || !worldSuite) return;
    // The suite was held since the world was made: nothing needs acquiring
    // here, so nothing can stop the world from going back.
    KeepDisposeResult(worldSuite->PF_DisposeWorld(in_dataP->effect_ref, &world));
    if (in_dataP->pica_basicP) in_dataP->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    worldSuite = nullptr;
}

// ---------------------------------------------------------------- AEGPWorkBuffer

PF_Err AEGPWorkBuffer::Allocate() {
    const bool knownType = type >= AEGP_WorldType_8 && type <= AEGP_WorldType_32;
    if (const PF_Err refused = RefuseMisuse(kAEGPKind, knownType)) return refused;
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

PF_EffectWorld* AEGPWorkBuffer::GetPFWorld() {
    WarnIfUnallocated(kAEGPKind, "GetPFWorld()");
    return &world;
}

AEGP_WorldH AEGPWorkBuffer::GetWorldH() {
    WarnIfUnallocated(kAEGPKind, "GetWorldH");
    return worldH;
}

PF_LRect* AEGPWorkBuffer::GetExtentHint() {
    WarnIfUnallocated(kAEGPKind, "GetExtentHint()");
    return &world.extent_hint;
}

PF_Err AEGPWorkBuffer::CleanUp() {
    if (!CanGiveBack(kAEGPKind)) return err;
    if (initialised && worldSuite) {
        // The suite was held since the world was made, so nothing needs
        // acquiring here and nothing can be raised out of the destructor.
        KeepDisposeResult(worldSuite->AEGP_Dispose(worldH));
        if (in_dataP->pica_basicP) {
            in_dataP->pica_basicP->ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
        }
        worldSuite = nullptr;
        initialised = false;
    }
    return err;
}

AEGPWorkBuffer::~AEGPWorkBuffer() {
    if (err == PF_Err_NONE) err = CleanUp();
}
