#include "standin/iterate.h"

// VELMORA_HOST_SERIAL: a host built without oneTBB (the Windows test program)
// runs every iteration on the calling thread.
#if !defined(VELMORA_HOST_SERIAL)
#include <tbb/info.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

#include <algorithm>
#include <memory>

#include "standin/host.h"
#include "standin/modules.h"
#include "standin/thread_order.h"
#include "standin/worlds.h"

namespace standin {

namespace {

// A block learns which call it serves only by reading the call's own
// variables, so the hand-over to the workers goes through one fixed address;
// the hand-back goes through the call's own.
[[maybe_unused]] char g_handover;

// Progress is reported at most this many times per iteration, plus the end.
constexpr long kProgressSteps = 32;
// Blocks per thread: enough for threads that finish early to help the others,
// few enough that each block is a long contiguous run of rows or columns.
constexpr long kBlocksPerThread = 8;
constexpr A_long kPixelsPerLine = 4;  // float pixels in a 64-byte cache line

#if !defined(VELMORA_HOST_SERIAL)
// Blocks of `grain` covering a range, handed out as parallel_for splits one:
// the upper half goes to the task group as a task of its own until a single
// block is left, which runs here, so that the work reaches every worker in a
// few steps instead of every task being taken from one thread's queue.
template <typename Leaf>
struct SplitBlocks {
    tbb::task_group* group;
    long grain;
    const Leaf* leaf;

    void operator()(long begin, long end) const {
        for (long blocks = (end - begin + grain - 1) / grain; blocks > 1;
             blocks = (end - begin + grain - 1) / grain) {
            const long middle = begin + blocks / 2 * grain;
            group->run(HandedOverBlock<SplitBlocks>(*this, middle, end));
            end = middle;
        }
        (*leaf)(begin, end);
    }
};
#endif

}  // namespace

struct IterateEngine::Arena {
#if defined(VELMORA_HOST_SERIAL)
    explicit Arena(int n) : threads(n) {}
    int threads;
#else
    // No more than oneTBB allows: past it, oneTBB ignores the request and
    // says so on standard error, whatever the command's -q.
    explicit Arena(int n)
        : threads(n),
          arena(std::min(n, int(tbb::global_control::active_value(
                                tbb::global_control::max_allowed_parallelism)))) {}
    int threads;
    tbb::task_arena arena;
#endif
};

IterateEngine::IterateEngine(Host& host) : host_(host) {}
IterateEngine::~IterateEngine() = default;

bool IterateEngine::SetThreads(int threads) {
    if (threads < 0 || threads > kMaxThreads) return false;
    threads_ = threads;
    return true;
}
int IterateEngine::Threads() const { return threads_.load(); }

int IterateEngine::ThreadsInUse() const {
#if defined(VELMORA_HOST_SERIAL)
    return 1;
#else
    const int t = threads_.load();
    if (t > 0) return t;
    return std::max(1, tbb::info::default_concurrency());
#endif
}

std::shared_ptr<IterateEngine::Arena> IterateEngine::ArenaFor(int threads) {
    std::lock_guard<std::mutex> lock(arena_mutex_);
    if (!arena_ || arena_->threads != threads) arena_ = std::make_shared<Arena>(threads);
    return arena_;
}

void IterateEngine::Report(long done, long total) {
    try {
        on_progress(done, total);
    } catch (...) {
        host_.Log("iterate: the progress sink threw; ignored");
    }
}

PF_Err IterateEngine::ForBlocks(A_long count, const BlockFn& body, const Progress* progress) {
    if (count <= 0) return PF_Err_NONE;
    CallContext* ctx = Host::CurrentContext();
    if (!ctx) ctx = host_.InstanceContext();

    std::atomic<bool> stop{false};
    std::atomic<PF_Err> first{PF_Err_NONE};
    const bool track = progress && on_progress;
    std::atomic<long> done{0};
    std::atomic<long> last_step{0};
    const auto mapped = [&](long units) {
        return static_cast<long>(progress->base +
                                 (static_cast<long long>(progress->final) - progress->base) * units /
                                     count);
    };

    const auto run = [&](A_long begin, A_long end, int thread) {
        struct Done {
            void* sync;
            ~Done() { HappensBefore(sync); }
        } done_block{&stop};
        if (stop.load(std::memory_order_acquire)) return;
        PF_Err err = PF_Err_NONE;
        try {
            Host::Scope scope(ctx);
            err = body(begin, end, thread, stop);
        } catch (...) {
            host_.Log("iterate: an exception escaped a callback");
            err = kErrCallbackThrew;
        }
        if (err != PF_Err_NONE) {
            PF_Err none = PF_Err_NONE;
            first.compare_exchange_strong(none, err);
            stop.store(true, std::memory_order_release);
            return;
        }
        if (!track) return;
        const long d = done.fetch_add(end - begin) + (end - begin);
        const long step = static_cast<long>(static_cast<long long>(d) * kProgressSteps / count);
        // The last step is reported once everything is done, by the caller.
        if (step <= last_step.load() || step >= kProgressSteps) return;
        std::unique_lock<std::mutex> lock(progress_mutex_, std::try_to_lock);
        if (!lock.owns_lock() || step <= last_step.load()) return;
        last_step = step;
        Report(mapped(d), progress->final);
    };

    const int threads = ThreadsInUse();
    if (threads == 1) {
        const A_long grain = std::max<A_long>(1, count / kProgressSteps);
        for (A_long b = 0; b < count && !stop.load(); b += grain)
            run(b, std::min(count, b + grain), 0);
    }
#if !defined(VELMORA_HOST_SERIAL)
    else {
        const long blocks = static_cast<long>(threads) * kBlocksPerThread;
        A_long grain = static_cast<A_long>(std::max<long>(1, (count + blocks - 1) / blocks));
        // Whole cache lines of float pixels per block when the units are
        // columns, so that no two threads write to one line.
        if (grain > kPixelsPerLine)
            grain = (grain + kPixelsPerLine - 1) / kPixelsPerLine * kPixelsPerLine;
        std::shared_ptr<Arena> arena = ArenaFor(threads);
        // Each hand-over is stated after the code handed over was built.
        // execute may give the functor to a worker when another caller is
        // inside the arena, so the functor is handed over like a block.
        const auto functor = [&] {
            HappensAfter(&g_handover);
            const auto leaf = [&](long begin, long end) {
                run(static_cast<A_long>(begin), static_cast<A_long>(end),
                    tbb::this_task_arena::current_thread_index());
            };
            // A task group on the heap rather than a parallel_for, whose wait
            // lies on this stack: the workers count a finished block down
            // inside oneTBB, after the block stated its end, so ThreadSanitizer
            // saw no order between that count and this thread's next use of
            // the same stack bytes. Memory from the heap is made new for it
            // when it is allocated again.
            const std::unique_ptr<tbb::task_group> group(new tbb::task_group);
            const SplitBlocks<decltype(leaf)> blocks{group.get(), grain, &leaf};
            blocks(0, count);
            group->wait();
            // The thread running the functor may be a worker, whose stack the
            // blocks read: it waits for them as the caller does, and passes
            // their order on to the caller.
            HappensAfter(&stop);
            HappensBefore(&stop);
        };
        HappensBefore(&g_handover);
        arena->arena.execute(functor);
        HappensAfter(&stop);
    }
#endif

    const PF_Err err = first.load();
    if (err == PF_Err_NONE && track) {
        std::lock_guard<std::mutex> lock(progress_mutex_);
        Report(progress->final, progress->final);
    }
    return err;
}

A_Err IterateEngine::Generic(A_long iterations, void* refcon, IterateGenericFunc fn) {
    if (!fn || iterations < 0) return A_Err_PARAMETER;
    const Progress progress{0, iterations};
    return ForBlocks(
        iterations,
        [&](A_long begin, A_long end, int thread, const std::atomic<bool>& stop) -> PF_Err {
            for (A_long i = begin; i < end; ++i) {
                if (stop.load(std::memory_order_acquire)) return A_Err_NONE;
                if (A_Err err = fn(refcon, thread, i, iterations)) return err;
            }
            return A_Err_NONE;
        },
        &progress);
}

PF_Err IterateEngine::Float(PF_InData* /*in_data*/, A_long progress_base, A_long progress_final,
                            PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                            PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    if (!dst || !fn) return PF_Err_BAD_CALLBACK_PARAM;
    WorldStore& worlds = host_.Worlds();
    if (worlds.UsableFormat(*dst) != PF_PixelFormat_ARGB128) return PF_Err_BAD_CALLBACK_PARAM;
    if (src && worlds.UsableFormat(*src) != PF_PixelFormat_ARGB128) return PF_Err_BAD_CALLBACK_PARAM;

    PF_Rect r = area ? *area : PF_Rect{0, 0, dst->width, dst->height};
    A_long width = dst->width, height = dst->height;
    if (src) {
        width = std::min(width, src->width);
        height = std::min(height, src->height);
    }
    r.left = std::max<A_long>(r.left, 0);
    r.top = std::max<A_long>(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    if (r.right <= r.left || r.bottom <= r.top) return PF_Err_NONE;

    const auto pixel = [](PF_EffectWorld* w, A_long x, A_long y) {
        return reinterpret_cast<PF_PixelFloat*>(reinterpret_cast<char*>(w->data) +
                                                static_cast<ptrdiff_t>(y) * w->rowbytes) +
               x;
    };
    const Progress progress{progress_base, progress_final};
    return ForBlocks(
        r.bottom - r.top,
        [&](A_long begin, A_long end, int, const std::atomic<bool>& stop) -> PF_Err {
            // Locals, so that nothing but the call is left in the loop: the
            // captures would be read again after every call.
            const PF_IteratePixelFloatFunc kernel = fn;
            void* const context = refcon;
            const A_long left = r.left, right = r.right;
            for (A_long y = r.top + begin; y < r.top + end; ++y) {
                // Another block's failure is looked at once a row: between
                // two pixels there is nothing but the call, as in a host
                // whose suites hand a whole row to one worker.
                if (stop.load(std::memory_order_acquire)) return PF_Err_NONE;
                PF_PixelFloat* out = pixel(dst, left, y) - left;
                PF_PixelFloat* in = src ? pixel(src, left, y) - left : out;
                for (A_long x = left; x < right; ++x) {
                    if (PF_Err err = kernel(context, x, y, in + x, out + x)) return err;
                }
            }
            return PF_Err_NONE;
        },
        progress_final > progress_base ? &progress : nullptr);
}

namespace {

A_Err GetNumThreads(A_long* num_threads) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (A_Err err = host->Enter("AEGP_GetNumThreads")) return err;
    if (!num_threads) return A_Err_PARAMETER;
    *num_threads = host->Iterate().ThreadsInUse();
    return A_Err_NONE;
}

A_Err IterateGeneric(A_long iterations, void* refcon, IterateGenericFunc fn) {
    Host* host = Host::Current();
    if (!host) return A_Err_GENERIC;
    if (A_Err err = host->Enter("AEGP_IterateGeneric")) return err;
    return host->Iterate().Generic(iterations, refcon, fn);
}

PF_Err IterateFloat(PF_InData* in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    CallContext* ctx = Host::ContextOf(in_data ? in_data->effect_ref : nullptr);
    if (!ctx || !ctx->host) return PF_Err_BAD_CALLBACK_PARAM;
    Host& host = *ctx->host;
    if (PF_Err err = host.Enter("iterate")) return err;
    Host::Scope scope(ctx);
    return host.Iterate().Float(in_data, progress_base, progress_final, src, area, refcon, fn, dst);
}

const AEGP_IterateSuite1 kIterateSuite = {GetNumThreads, IterateGeneric};
const PF_iterateFloatSuite1 kIterateFloatSuite = [] {
    PF_iterateFloatSuite1 suite{};
    suite.iterate = IterateFloat;
    return suite;
}();

}  // namespace

void RegisterIterateSuites(Host& host) {
    host.RegisterSuite(kAEGPIterateSuite, kAEGPIterateSuiteVersion1, &kIterateSuite);
    host.RegisterSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kIterateFloatSuite);
}

}  // namespace standin
