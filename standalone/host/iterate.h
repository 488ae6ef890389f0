// The host's iterate suites, run in parallel on the host's threads.
#pragma once

#include <atomic>
#include <functional>

#include "host/pf_suites.h"

namespace standin {

class Host;

class IterateEngine {
public:
    explicit IterateEngine(Host& host);
    ~IterateEngine();

    // 0: every core; 1: everything on the calling thread.
    void SetThreads(int threads);
    int Threads() const;

    // AEGP_IterateGeneric: fn(refcon, thread, i, iterations) for every i, in
    // contiguous blocks of i per task; the first non-zero error is returned
    // and no further call starts after it.
    A_Err Generic(A_long iterations, void* refcon, AEGP_IterateGenericFunc fn);
    // iterate of "PF iterateFloat Suite": the pixel function for every pixel
    // of `area` (the whole destination when null); a null source hands the
    // kernel the destination pixel as its input.
    PF_Err Float(PF_InData* in_data, A_long progress_base, A_long progress_final,
                 PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                 PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst);

    // Called with (done, total) as an iteration advances; may be called from
    // any thread, never concurrently with itself.
    std::function<void(long done, long total)> on_progress;

private:
    Host& host_;
    std::atomic<int> threads_{0};
};

}  // namespace standin
