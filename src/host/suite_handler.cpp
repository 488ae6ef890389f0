/*
 * Ties each suite slot to the name and version the host knows it by, and holds at most one
 * acquisition per slot. The typed accessors pass their slot to Acquire, which tries the cache
 * before asking the host, and the destructor walks the same table to release what the cache holds.
 * A failed request leaves as a thrown A_long, so an accessor that returns gives a non-null
 * pointer. The free function at the end uses none of this state; it serves the scoped holder in
 * the header.
 */
#include "host/suite_handler.h"

namespace {

struct SuiteName {
    const char* name;
    A_long version;
};

// Indexed by AEGP_SuiteHandler::Slot.
constexpr SuiteName kSuiteNames[] = {
    {kPFANSISuite, kPFANSISuiteVersion1},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion7},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion5},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion4},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion2},
    {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion2},
    {kAEGPEffectSuite, kAEGPEffectSuiteVersion2},
    {kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion3},
    {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion5},
    {kAEGPColorSettingsSuite, kAEGPColorSettingsSuiteVersion2},
    {kPFWorldSuite, kPFWorldSuiteVersion2},
    {kAEGPWorldSuite, kAEGPWorldSuiteVersion3},
    {kAEGPIterateSuite, kAEGPIterateSuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
    {kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1},
};

}  // namespace

AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite* pica_basicP) : pica_(pica_basicP) {
    // Throwing here means the destructor never runs, so it and Acquire can use pica_ without a
    // null check.
    if (!pica_) throw static_cast<A_long>(PF_Err_BAD_CALLBACK_PARAM);
}

AEGP_SuiteHandler::~AEGP_SuiteHandler() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // A null entry holds no acquisition, so releasing it would unbalance the host's count.
        if (suites_[slot]) pica_->ReleaseSuite(kSuiteNames[slot].name, kSuiteNames[slot].version);
    }
}

const void* AEGP_SuiteHandler::Acquire(Slot slot) {
    if (suites_[slot]) return suites_[slot];
    const void* suite = nullptr;
    const SPErr err = pica_->AcquireSuite(kSuiteNames[slot].name, kSuiteNames[slot].version, &suite);
    if (err != kSPNoError || !suite) {
        // A successful acquisition that yields no table is still one to give back.
        if (err == kSPNoError) pica_->ReleaseSuite(kSuiteNames[slot].name, kSuiteNames[slot].version);
        throw static_cast<A_long>(PF_Err_BAD_CALLBACK_PARAM);
    }
    // Stored only after both checks pass: a failed slot stays null, the destructor skips it, and a
    // later call asks the host again.
    suites_[slot] = suite;
    return suite;
}

// The cast is unchecked, so Type must match the slot's table row. LayerSuite7 passes kLayer7,
// index 3, whose row pairs kAEGPLayerSuite with kAEGPLayerSuiteVersion7.
#define VELMORA_SUITE_ACCESSOR(Type, Method, SlotName) \
    const Type* AEGP_SuiteHandler::Method() { return static_cast<const Type*>(Acquire(SlotName)); }

VELMORA_SUITE_ACCESSOR(PF_ANSICallbacksSuite1, ANSICallbacksSuite1, kANSI)
VELMORA_SUITE_ACCESSOR(PF_ParamUtilsSuite3, ParamUtilsSuite3, kParamUtils3)
VELMORA_SUITE_ACCESSOR(AEGP_PFInterfaceSuite1, PFInterfaceSuite1, kPFInterface1)
VELMORA_SUITE_ACCESSOR(AEGP_LayerSuite7, LayerSuite7, kLayer7)
VELMORA_SUITE_ACCESSOR(AEGP_LayerSuite5, LayerSuite5, kLayer5)
VELMORA_SUITE_ACCESSOR(AEGP_StreamSuite4, StreamSuite4, kStream4)
VELMORA_SUITE_ACCESSOR(AEGP_StreamSuite2, StreamSuite2, kStream2)
VELMORA_SUITE_ACCESSOR(AEGP_DynamicStreamSuite2, DynamicStreamSuite2, kDynamicStream2)
VELMORA_SUITE_ACCESSOR(AEGP_EffectSuite2, EffectSuite2, kEffect2)
VELMORA_SUITE_ACCESSOR(AEGP_PersistentDataSuite3, PersistentDataSuite3, kPersistentData3)
VELMORA_SUITE_ACCESSOR(AEGP_UtilitySuite5, UtilitySuite5, kUtility5)
VELMORA_SUITE_ACCESSOR(AEGP_ColorSettingsSuite2, ColorSettingsSuite2, kColorSettings2)
VELMORA_SUITE_ACCESSOR(PF_WorldSuite2, WorldSuite2, kPFWorld2)
VELMORA_SUITE_ACCESSOR(AEGP_WorldSuite3, WorldSuite3, kAEGPWorld3)
VELMORA_SUITE_ACCESSOR(AEGP_IterateSuite1, IterateSuite1, kIterate1)
VELMORA_SUITE_ACCESSOR(PF_iterateFloatSuite1, IterateFloatSuite1, kIterateFloat1)
VELMORA_SUITE_ACCESSOR(PF_WorldTransformSuite1, WorldTransformSuite1, kWorldTransform1)

#undef VELMORA_SUITE_ACCESSOR

void ReportMissingAEFXSuite(const PF_InData* in_data, PF_OutData* out_data) {
    if (!out_data) return;
    // OR-ing keeps flags that are already set.
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    // Without the host's sprintf the flag still stands, but return_msg is left untouched.
    if (in_data && in_data->utils && in_data->utils->ansi.sprintf) {
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
    }
}
