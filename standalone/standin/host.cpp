#include "standin/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "standin/composition.h"
#include "standin/instance.h"
#include "standin/iterate.h"
#include "standin/modules.h"
#include "standin/preferences.h"
#include "standin/worlds.h"

namespace standin {

namespace {

// Kept per thread: on a thread without a Scope there is no current host, so the suite callbacks
// answer "not found" and the string callbacks use their default sizes and log nothing.
thread_local CallContext* t_current = nullptr;

SPErr PicaAcquireSuite(const char* name, A_long version, const void** suite) {
    Host* host = Host::Current();
    if (!host || !name || !suite) return kSPSuiteNotFoundError;
    return host->AcquireSuite(name, version, suite);
}

SPErr PicaReleaseSuite(const char* name, A_long version) {
    Host* host = Host::Current();
    if (!host || !name) return kSPSuiteNotFoundError;
    return host->ReleaseSuite(name, version);
}

// One constant table serves all hosts, because the callbacks look up the current host at the time
// of the call.
const SPBasicSuite kBasicSuite = [] {
    SPBasicSuite suite{};
    suite.AcquireSuite = PicaAcquireSuite;
    suite.ReleaseSuite = PicaReleaseSuite;
    return suite;
}();

// Both sizes include the terminating null. For a destination that isn't registered, sprintf
// assumes a return message and strcpy a name.
constexpr size_t kReturnMsgSize = PF_MAX_EFFECT_MSG_LEN + 1;
constexpr size_t kNameSize = PF_MAX_EFFECT_PARAM_NAME_LEN + 1;

int AnsiSprintf(A_char* buffer, const A_char* format, ...) {
    Host* host = Host::Current();
    if (!buffer || !format) return -1;
    const size_t size = host ? host->BufferSize(buffer, kReturnMsgSize) : kReturnMsgSize;
    if (host) host->Enter("sprintf", false);
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length it wanted without the null, so a result equal to size was
    // already cut: ten characters into a size of 10 are stored as nine.
    if (static_cast<size_t>(wanted) >= size && host) {
        host->Log("sprintf: truncated " + std::to_string(wanted) + " characters to " +
                  std::to_string(size - 1));
    }
    // The length actually stored, which after truncation is less than wanted.
    return static_cast<int>(std::strlen(buffer));
}

A_char* AnsiStrcpy(A_char* dest, const A_char* src) {
    Host* host = Host::Current();
    if (!dest || !src) return dest;
    const size_t size = host ? host->BufferSize(dest, kNameSize) : kNameSize;
    if (host) host->Enter("strcpy", false);
    const size_t len = std::strlen(src);
    // Leaves room for the null: a size of 8 takes at most 7 characters of the source.
    const size_t n = len < size ? len : size - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
    if (n < len && host) {
        host->Log("strcpy: truncated " + std::to_string(len) + " characters to " + std::to_string(n));
    }
    return dest;
}

const PF_ANSICallbacksSuite1 kANSISuite = [] {
    PF_ANSICallbacksSuite1 suite{};
    suite.sprintf = AnsiSprintf;
    suite.strcpy = AnsiStrcpy;
    return suite;
}();

}  // namespace

const char* ResourceName(Resource r) {
    switch (r) {
    case Resource::Suite: return "Suite";
    case Resource::PFWorld: return "PFWorld";
    case Resource::AEGPWorld: return "AEGPWorld";
    case Resource::Effect: return "Effect";
    case Resource::Stream: return "Stream";
    case Resource::StreamValue: return "StreamValue";
    case Resource::ColorProfile: return "ColorProfile";
    case Resource::LayerCheckout: return "LayerCheckout";
    case Resource::ParamCheckout: return "ParamCheckout";
    case Resource::UndoGroup: return "UndoGroup";
    case Resource::PreRenderData: return "PreRenderData";
    case Resource::FrameWorld: return "FrameWorld";
    case Resource::Count: break;
    }
    return "?";
}

Host::Host()
    : effect_(std::make_unique<EffectInstance>(*this)),
      worlds_(std::make_unique<WorldStore>(*this)),
      iterate_(std::make_unique<IterateEngine>(*this)),
      comp_(std::make_unique<Composition>(*this)),
      prefs_(std::make_unique<Preferences>(*this)) {
    // The context used when a call brings none of its own; Send and MakeInData both rely on its
    // host being set.
    instance_ctx_.host = this;
    // The plug-in reaches the same two functions through in_data's utils and through the ANSI
    // suite, so both routes share the buffer limits.
    utils_.ansi.sprintf = AnsiSprintf;
    utils_.ansi.strcpy = AnsiStrcpy;
    RegisterCoreSuites(*this);
    RegisterParamCallbacks(*this);
    RegisterWorldSuites(*this);
    RegisterIterateSuites(*this);
    RegisterTransferSuite(*this);
    RegisterLayerSuites(*this);
    RegisterUISuites(*this);
    RegisterPreferenceSuite(*this);
}

Host::~Host() = default;

// ---------------------------------------------------------------- current host
Host* Host::Current() { return t_current ? t_current->host : nullptr; }
CallContext* Host::CurrentContext() { return t_current; }

// Scopes nest: each one remembers the context it replaced, so a Send made from inside a plug-in
// call gives the outer call its context back. They must end in reverse order, on the thread that
// created them.
Host::Scope::Scope(CallContext* ctx) : previous_(t_current) { t_current = ctx; }
Host::Scope::~Scope() { t_current = previous_; }

// An effect_ref is a CallContext pointer in another type, as MakeInData stores it. A null one
// means the thread's current context, which may be null too.
CallContext* Host::ContextOf(PF_ProgPtr effect_ref) {
    if (effect_ref) return reinterpret_cast<CallContext*>(effect_ref);
    return t_current;
}

// ---------------------------------------------------------------- suites
void Host::RegisterSuite(const std::string& name, A_long version, const void* table) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the pointer is kept, so the table must outlive its use by plug-ins. Registering the
    // same name and version again replaces it.
    suites_[{name, version}] = table;
}

const SPBasicSuite* Host::BasicSuite() const { return &kBasicSuite; }

SPErr Host::AcquireSuite(const char* name, A_long version, const void** suite) {
    *suite = nullptr;
    const std::string key = std::string("AcquireSuite ") + name + " " + std::to_string(version);
    // Must run before the lock below, since Enter and Log take the same mutex and it can't be
    // locked twice by one thread. The key carries name and version, so FailFunction can target a
    // single suite version.
    if (Enter(key.c_str())) {
        Log(key + ": refused by fault");
        return kSPSuiteNotFoundError;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& u : unavailable_) {
        // An entry with version 0 blocks all versions of that name.
        if (u.first == name && (u.second == 0 || u.second == version)) {
            // Written directly, because Log would wait for the mutex already held here.
            log_.push_back(key + ": unavailable");
            return kSPSuiteNotFoundError;
        }
    }
    auto it = suites_.find({name, version});
    if (it == suites_.end()) {
        log_.push_back(key + ": unknown suite");
        return kSPSuiteNotFoundError;
    }
    *suite = it->second;
    // Counted per suite, so that ReleaseSuite can reject a release without a matching acquire, and
    // once more in the total that Leaks reports.
    ++suite_counts_[{name, version}];
    outstanding_[static_cast<int>(Resource::Suite)]++;
    return kSPNoError;
}

SPErr Host::ReleaseSuite(const char* name, A_long version) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = suite_counts_.find({name, version});
    // An entry stays in the map at 0 after its last release, so finding one doesn't prove that an
    // acquire is still open.
    if (it == suite_counts_.end() || it->second == 0) {
        log_.push_back(std::string("ReleaseSuite ") + name + " " + std::to_string(version) +
                       ": not acquired");
        return kSPSuiteNotFoundError;
    }
    --it->second;
    outstanding_[static_cast<int>(Resource::Suite)]--;
    return kSPNoError;
}

long Host::OutstandingSuite(const std::string& name, A_long version) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = suite_counts_.find({name, version});
    return it == suite_counts_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- faults
PF_Err Host::Enter(const char* fn, bool failable) {
    // Such calls take no number, so sprintf and strcpy don't shift the count FailNthCall works
    // with.
    if (!failable) return PF_Err_NONE;
    const long n = ++failable_calls_;
    if (tracing_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        traced_.emplace_back(fn);
    }
    const long at = fail_at_.load();
    // Equality makes this fault fire for one call only. It is tested before the named faults, so a
    // call failed here doesn't count towards their from_kth.
    if (at != 0 && n == at) {
        fault_fired_ = true;
        Log(std::string("fault: call ") + std::to_string(n) + " " + fn);
        return fail_err_.load();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (function_faults_.empty()) return PF_Err_NONE;
    auto it = function_faults_.find(fn);
    if (it == function_faults_.end()) return PF_Err_NONE;
    // With from_kth 3 the first two calls pass, and the third and later ones fail until the fault
    // is replaced or cleared.
    if (++it->second.seen < it->second.from_kth) return PF_Err_NONE;
    fault_fired_ = true;
    log_.push_back(std::string("fault: ") + fn);
    return it->second.err;
}

void Host::FailNthCall(long n, PF_Err err) {
    fail_err_ = err;
    fault_fired_ = false;
    // n counts from now: after 10 failable calls, n = 3 stores 13. An n below 1 disarms the fault.
    // The error is stored first, so it is in place once the number is set.
    fail_at_ = n > 0 ? failable_calls_.load() + n : 0;
}

void Host::FailFunction(const std::string& fn, PF_Err err, long from_kth) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting a fault for the same function again replaces the old one and restarts its count.
    function_faults_[fn] = FunctionFault{err, from_kth < 1 ? 1 : from_kth, 0};
}

void Host::MakeSuiteUnavailable(const std::string& name, A_long version) {
    std::lock_guard<std::mutex> lock(mutex_);
    unavailable_.emplace_back(name, version);
}

void Host::TraceCalls(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    tracing_ = on;
    // Happens on switching off as well, so TracedCalls has to be read before tracing ends.
    traced_.clear();
}

std::vector<std::string> Host::TracedCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return traced_;
}

// The running count of failable calls and the tracing stay as they are; FailNthCall is relative,
// so it needs no reset.
void Host::ClearFaults() {
    fail_at_ = 0;
    fail_err_ = 0;
    fault_fired_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    function_faults_.clear();
    unavailable_.clear();
}

// ---------------------------------------------------------------- accounting
void Host::Acquired(Resource r, long n) { outstanding_[static_cast<int>(r)] += n; }
void Host::Released(Resource r, long n) { outstanding_[static_cast<int>(r)] -= n; }
long Host::Outstanding(Resource r) const { return outstanding_[static_cast<int>(r)].load(); }

std::string Host::Leaks() const {
    std::ostringstream out;
    // Count serves as the upper bound, so it must stay the last enumerator.
    for (int r = 0; r < static_cast<int>(Resource::Count); ++r) {
        const long n = outstanding_[r].load();
        // A negative count is reported too: one stream released too often shows as "Stream=-1".
        if (n == 0) continue;
        if (out.tellp() > 0) out << ' ';
        out << ResourceName(static_cast<Resource>(r)) << '=' << n;
    }
    return out.str();
}

// ---------------------------------------------------------------- log
void Host::Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
}

std::vector<std::string> Host::LogLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void Host::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

void Host::ShowUser(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(text);
        log_.push_back("shown: " + text);
    }
    // Runs after the lock is gone, so the callback may use Log or ShownToUser without a deadlock.
    if (on_show_user) on_show_user(text);
}

std::vector<std::string> Host::ShownToUser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void Host::ClearShown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.clear();
}

// ---------------------------------------------------------------- buffers
void Host::RegisterBuffer(const void* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_[buffer] = size;
}

void Host::UnregisterBuffer(const void* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.erase(buffer);
}

size_t Host::BufferSize(const void* buffer, size_t fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a buffer's exact start address matches.
    auto it = buffers_.find(buffer);
    return it == buffers_.end() ? fallback : it->second;
}

// ---------------------------------------------------------------- commands
PF_InData Host::MakeInData(CallContext* ctx) {
    PF_InData in{};
    in.inter = interact;
    in.utils = &utils_;
    // Send turns this pointer back into the context through ContextOf, so the context must live as
    // long as the returned data is in use.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(ctx ? ctx : &instance_ctx_);
    in.quality = quality;
    in.version.major = 13;
    in.version.minor = 25;
    // The count at this moment; data made before further parameters are added keeps the old
    // number.
    in.num_params = static_cast<A_long>(effect_->Count());
    in.current_time = current_time;
    in.time_step = time_step;
    in.local_time_step = time_step;
    in.time_scale = time_scale;
    in.field = field;
    in.downsample_x = downsample_x;
    in.downsample_y = downsample_y;
    in.pixel_aspect_ratio = {1, 1};
    // The cast only satisfies the field's type. The table is a const object shared by all hosts,
    // so nothing may write through this pointer.
    in.pica_basicP = const_cast<SPBasicSuite*>(&kBasicSuite);
    return in;
}

PF_Err Host::Send(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                  PF_LayerDef* output, void* extra) {
    if (!entry_) return PF_Err_INVALID_CALLBACK;
    CallContext* ctx = ContextOf(in_data ? in_data->effect_ref : nullptr);
    // With the instance context as last resort, CurrentContext is never null on this thread while
    // the entry point runs.
    Scope scope(ctx ? ctx : &instance_ctx_);
    if (out_data) {
        // Gives the string callbacks the real size of each field; without it a strcpy into
        // return_msg would be limited by the name size.
        RegisterBuffer(out_data->return_msg, kReturnMsgSize);
        RegisterBuffer(out_data->name, kNameSize);
    }
    PF_Err err = PF_Err_NONE;
    // An escaping exception becomes an error code, so the buffers are still unregistered and the
    // result is still logged.
    try {
        err = entry_(cmd, in_data, out_data, params, output, extra);
    } catch (...) {
        Log("command " + std::to_string(cmd) + ": an exception escaped the plug-in");
        err = kErrEscapedException;
    }
    if (out_data) {
        // The struct belongs to the caller, and its address may later hold something of another
        // size.
        UnregisterBuffer(out_data->return_msg);
        UnregisterBuffer(out_data->name);
        // The bound keeps the read inside the field even if the plug-in left no terminator. A
        // message is shown whatever the error code says.
        const size_t len = strnlen(out_data->return_msg, kReturnMsgSize);
        if (len > 0) ShowUser(std::string(out_data->return_msg, len));
    }
    Log("command " + std::to_string(cmd) + " -> " + std::to_string(err));
    return err;
}

void RegisterCoreSuites(Host& host) {
    host.RegisterSuite(kPFANSISuite, kPFANSISuiteVersion1, &kANSISuite);
}

}  // namespace standin
