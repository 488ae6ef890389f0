// The host's iterate suites, run in parallel on the host's threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "host/pf_suites.h"

namespace standin {

// The function AEGP_IterateGeneric calls, as the host's suite spells it inline.
typedef A_Err (*IterateGenericFunc)(void* refcon, A_long thread_index, A_long i, A_long iterations);

class Host;

class IterateEngine {
public:
    explicit IterateEngine(Host& host);
    ~IterateEngine();

    // The most threads an iteration may be given. oneTBB numbers an arena's
    // slots in 16 bits, and an arena of more than 65534 slots corrupts its
    // heap when it is torn down; threads past the cores only add slots that
    // no worker fills (oneTBB runs at most one worker per core). 1024 is
    // more than any machine this runs on has cores, and far from that edge.
    static constexpr int kMaxThreads = 1024;

    // 0: every core; 1: everything on the calling thread. A count below 0 or
    // above kMaxThreads is refused: false, and the setting stays as it was.
    bool SetThreads(int threads);
    int Threads() const;
    // The number of threads an iteration runs on (Threads() with 0 resolved).
    int ThreadsInUse() const;

    // AEGP_IterateGeneric: fn(refcon, thread, i, iterations) for every i, in
    // contiguous blocks of i per task; the first non-zero error is returned
    // and no further call starts after it.
    A_Err Generic(A_long iterations, void* refcon, IterateGenericFunc fn);
    // iterate of "PF iterateFloat Suite": the pixel function for every pixel
    // of `area` (the whole destination when null); a null source hands the
    // kernel the destination pixel as its input. The area is clipped to the
    // destination and to the source; pixels outside either are not visited.
    // x and y are destination coordinates. Progress runs from progress_base
    // to progress_final, which is reported as the total.
    PF_Err Float(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                 const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst);

    // Called with (done, total) as an iteration advances; may be called from
    // any thread, never concurrently with itself.
    std::function<void(long done, long total)> on_progress;

    // The machinery behind every parallel host operation: body(begin, end,
    // thread, stop) for contiguous blocks covering [0, count). A body checks
    // `stop` before each callback it makes (a pixel iteration before each
    // row of them) and returns the first error it met; the first error of
    // all blocks is returned and raises `stop`.
    // Blocks run with the caller's current host context. When `progress` is
    // set, finished units are reported, mapped onto [base, final].
    struct Progress {
        long base;
        long final;
    };
    using BlockFn =
        std::function<PF_Err(A_long begin, A_long end, int thread, const std::atomic<bool>& stop)>;
    PF_Err ForBlocks(A_long count, const BlockFn& body, const Progress* progress = nullptr);

    static constexpr PF_Err kErrCallbackThrew = PF_Err_INTERNAL_STRUCT_DAMAGED;

private:
    struct Arena;
    std::shared_ptr<Arena> ArenaFor(int threads);
    void Report(long done, long total);

    Host& host_;
    std::atomic<int> threads_{0};
    std::mutex arena_mutex_;
    std::shared_ptr<Arena> arena_;
    std::mutex progress_mutex_;
};

}  // namespace standin
