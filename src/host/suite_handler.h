// Suite access for one command handler. Suites are acquired on first use,
// cached, and released when the handler goes out of scope (also while an
// exception unwinds). A suite the host cannot supply is raised as the integer
// PF_Err_BAD_CALLBACK_PARAM, which the entry point turns into the result.
#pragma once

#include "host/host_api.h"

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite* pica_basicP);
    ~AEGP_SuiteHandler();
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    const PF_ANSICallbacksSuite1* ANSICallbacksSuite1();
    const PF_ParamUtilsSuite3* ParamUtilsSuite3();
    const AEGP_PFInterfaceSuite1* PFInterfaceSuite1();
    const AEGP_LayerSuite7* LayerSuite7();    // "AEGP Layer Suite" 13
    const AEGP_LayerSuite5* LayerSuite5();    // "AEGP Layer Suite" 11
    const AEGP_StreamSuite4* StreamSuite4();  // "AEGP Stream Suite" 9
    const AEGP_StreamSuite2* StreamSuite2();  // "AEGP Stream Suite" 7
    const AEGP_DynamicStreamSuite2* DynamicStreamSuite2();
    const AEGP_EffectSuite2* EffectSuite2();
    const AEGP_PersistentDataSuite3* PersistentDataSuite3();
    const AEGP_UtilitySuite5* UtilitySuite5();              // "AEGP Utility Suite" 11
    const AEGP_ColorSettingsSuite2* ColorSettingsSuite2();  // "PF Color Settings Suite" 3
    const PF_WorldSuite2* WorldSuite2();
    const AEGP_WorldSuite3* WorldSuite3();
    const AEGP_IterateSuite1* IterateSuite1();
    const PF_iterateFloatSuite1* IterateFloatSuite1();
    const PF_WorldTransformSuite1* WorldTransformSuite1();

private:
    enum Slot {
        kANSI,
        kParamUtils3,
        kPFInterface1,
        kLayer7,
        kLayer5,
        kStream4,
        kStream2,
        kDynamicStream2,
        kEffect2,
        kPersistentData3,
        kUtility5,
        kColorSettings2,
        kPFWorld2,
        kAEGPWorld3,
        kIterate1,
        kIterateFloat1,
        kWorldTransform1,
        kSlotCount
    };
    const void* Acquire(Slot slot);

    const SPBasicSuite* pica_;
    const void* suites_[kSlotCount] = {};
};

// Holds one suite for the lifetime of a scope. When the host cannot supply
// it, the display-error flag and message go into out_data (when given) and
// the integer A_Err_MISSING_SUITE is raised.
template <typename SuiteType>
class AEFX_SuiteScoper {
public:
    AEFX_SuiteScoper(const PF_InData* in_data, const char* name, A_long version,
                     PF_OutData* out_data = nullptr)
        : pica_(in_data ? in_data->pica_basicP : nullptr), name_(name), version_(version) {
        const void* suite = nullptr;
        const bool acquired = pica_ && pica_->AcquireSuite(name, version, &suite) == kSPNoError;
        if (!acquired || !suite) {
            if (acquired) pica_->ReleaseSuite(name, version);
            ReportMissing(in_data, out_data);
            throw static_cast<A_long>(A_Err_MISSING_SUITE);
        }
        suite_ = static_cast<const SuiteType*>(suite);
    }
    ~AEFX_SuiteScoper() {
        if (!detached_) pica_->ReleaseSuite(name_, version_);
    }
    AEFX_SuiteScoper(const AEFX_SuiteScoper&) = delete;
    AEFX_SuiteScoper& operator=(const AEFX_SuiteScoper&) = delete;

    const SuiteType* operator->() const { return suite_; }
    const SuiteType* get() const { return suite_; }
    // Hands the acquisition over to the caller, who gives it back with
    // ReleaseSuite of the same name and version.
    const SuiteType* Detach() {
        detached_ = true;
        return suite_;
    }

private:
    static void ReportMissing(const PF_InData* in_data, PF_OutData* out_data);

    const SPBasicSuite* pica_;
    const char* name_;
    A_long version_;
    const SuiteType* suite_ = nullptr;
    bool detached_ = false;
};

// The message and flag a missing scoped suite leaves for the host.
void ReportMissingAEFXSuite(const PF_InData* in_data, PF_OutData* out_data);

template <typename SuiteType>
void AEFX_SuiteScoper<SuiteType>::ReportMissing(const PF_InData* in_data, PF_OutData* out_data) {
    ReportMissingAEFXSuite(in_data, out_data);
}
