// The stand-in host: the part of a compositing host that an effect plug-in
// talks to. It hands out suites through PICA, serves the callbacks of each
// command record, owns the composition, the effect instance and its
// parameters, counts every resource it hands out so tests can prove nothing
// leaks, and can make any host call fail on demand.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/pf_suites.h"

namespace standin {

class Host;
struct FrameContext;
class EffectInstance;
class WorldStore;
class IterateEngine;
class Composition;
class Preferences;

// What lies behind a PF_ProgPtr: the host and, during a render, the frame
// being rendered. Several frames may render at once, each with its own.
struct CallContext {
    Host* host = nullptr;
    FrameContext* frame = nullptr;  // null outside pre-render and render
};

// Resources the host hands out and expects back. A non-zero count after a
// command returned is a leak.
enum class Resource {
    Suite,
    PFWorld,        // PF World Suite worlds
    AEGPWorld,      // AEGP World Suite worlds
    Effect,         // AEGP_EffectRefH
    Stream,         // AEGP_StreamRefH
    StreamValue,    // AEGP_StreamValue(2) obtained with AEGP_GetNewStreamValue
    ColorProfile,   // AEGP_ColorProfileP
    LayerCheckout,  // checkout_layer_pixels without checkin
    ParamCheckout,  // checkout_param without checkin_param
    UndoGroup,      // StartUndoGroup without EndUndoGroup
    PreRenderData,  // pre-render records not yet deleted
    FrameWorld,     // layer and output worlds the host renders for a frame
    Count
};
const char* ResourceName(Resource r);

// One host call about to be made on behalf of the plug-in. Every callback and
// suite function starts with HostCall; when it fails, the function returns
// its error without doing anything.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ------------------------------------------------------------ current host
    // The host whose command is running on this thread (set by Send and by
    // the render protocol); suite functions without an effect_ref find it here.
    static Host* Current();
    static CallContext* CurrentContext();
    class Scope {
    public:
        explicit Scope(CallContext* ctx);
        ~Scope();

    private:
        CallContext* previous_;
    };
    static CallContext* ContextOf(PF_ProgPtr effect_ref);

    // ------------------------------------------------------------ suites
    // Serves `table` for (name, version). Each subsystem registers its own.
    void RegisterSuite(const std::string& name, A_long version, const void* table);
    const SPBasicSuite* BasicSuite() const;
    SPErr AcquireSuite(const char* name, A_long version, const void** suite);
    SPErr ReleaseSuite(const char* name, A_long version);

    // ------------------------------------------------------------ fault injection
    // Count a host call named `fn`. Returns the error to report when this call
    // is to fail, else 0. `failable` is false for calls that have no way to
    // report an error (formatted output), which are counted but never failed.
    PF_Err Enter(const char* fn, bool failable = true);
    // The n-th failable call from now (1-based) returns `err`; 0 switches off.
    void FailNthCall(long n, PF_Err err);
    // Every call of `fn` from its k-th on (1-based, counted from now) returns `err`.
    void FailFunction(const std::string& fn, PF_Err err, long from_kth = 1);
    // AcquireSuite refuses this suite (version 0: every version).
    void MakeSuiteUnavailable(const std::string& name, A_long version = 0);
    void ClearFaults();
    long FailableCalls() const { return failable_calls_.load(); }
    bool FaultFired() const { return fault_fired_.load(); }
    // While on, the name of every failable call is recorded in the order made,
    // so a test can see what a plug-in still did after a failure.
    void TraceCalls(bool on);
    std::vector<std::string> TracedCalls() const;

    // ------------------------------------------------------------ accounting
    void Acquired(Resource r, long n = 1);
    void Released(Resource r, long n = 1);
    long Outstanding(Resource r) const;
    // Every non-zero count, "Suite=2 PFWorld=1"; empty when nothing is held.
    std::string Leaks() const;
    long OutstandingSuite(const std::string& name, A_long version) const;

    // ------------------------------------------------------------ log
    // Calls, messages and alerts, in order; tests and the command line read it.
    void Log(const std::string& line);
    std::vector<std::string> LogLines() const;
    void ClearLog();
    // Text the host shows the user (return_msg of a command, script alerts).
    void ShowUser(const std::string& text);
    std::vector<std::string> ShownToUser() const;
    void ClearShown();
    std::function<void(const std::string&)> on_show_user;  // optional live sink

    // ------------------------------------------------------------ ANSI callbacks
    // Writes through sprintf/strcpy are bounded by the size of the host buffer
    // they target; buffers the host does not know are bounded by `fallback`.
    void RegisterBuffer(const void* buffer, size_t size);
    void UnregisterBuffer(const void* buffer);
    size_t BufferSize(const void* buffer, size_t fallback) const;

    PF_UtilCallbacks* UtilCallbacks() { return &utils_; }
    // Interaction callbacks handed out in every in_data; modules fill them in.
    PF_InteractCallbacks interact{};

    // ------------------------------------------------------------ modules
    EffectInstance& Effect() { return *effect_; }
    WorldStore& Worlds() { return *worlds_; }
    IterateEngine& Iterate() { return *iterate_; }
    Composition& Comp() { return *comp_; }
    Preferences& Prefs() { return *prefs_; }

    // ------------------------------------------------------------ driving the plug-in
    void SetEntryPoint(PF_EntryPointFunc entry) { entry_ = entry; }
    PF_EntryPointFunc EntryPoint() const { return entry_; }
    // in_data as the host fills it for a command on `ctx`.
    PF_InData MakeInData(CallContext* ctx);
    // Sends one command through EntryPointFunc with the records a host passes.
    // Text the plug-in leaves in return_msg is shown to the user. An exception
    // that escapes the plug-in is logged and reported as kErrEscapedException.
    PF_Err Send(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                PF_LayerDef* output, void* extra);
    static constexpr PF_Err kErrEscapedException = -1000;
    // A context for commands outside a render.
    CallContext* InstanceContext() { return &instance_ctx_; }

    // The time the host renders and evaluates parameters at.
    A_long current_time = 0;
    A_long time_step = 1;
    A_u_long time_scale = 24;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    PF_Quality quality = PF_Quality_HI;
    PF_Field field = PF_Field_FRAME;

private:
    struct FunctionFault {
        PF_Err err;
        long from_kth;
        long seen;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, A_long>, const void*> suites_;
    std::map<std::pair<std::string, A_long>, long> suite_counts_;
    std::vector<std::pair<std::string, A_long>> unavailable_;
    std::map<std::string, FunctionFault> function_faults_;
    std::atomic<long> failable_calls_{0};
    std::atomic<long> fail_at_{0};
    std::atomic<PF_Err> fail_err_{0};
    std::atomic<bool> fault_fired_{false};
    std::atomic<bool> tracing_{false};
    std::vector<std::string> traced_;
    std::atomic<long> outstanding_[static_cast<int>(Resource::Count)] = {};
    std::vector<std::string> log_;
    std::vector<std::string> shown_;
    std::map<const void*, size_t> buffers_;
    PF_UtilCallbacks utils_{};
    PF_EntryPointFunc entry_ = nullptr;
    CallContext instance_ctx_{};
    std::unique_ptr<EffectInstance> effect_;
    std::unique_ptr<WorldStore> worlds_;
    std::unique_ptr<IterateEngine> iterate_;
    std::unique_ptr<Composition> comp_;
    std::unique_ptr<Preferences> prefs_;
};

}  // namespace standin
