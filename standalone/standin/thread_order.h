// oneTBB is not built with ThreadSanitizer, so the order its scheduler sets
// between a caller and the worker threads is invisible to TSan. Code that
// hands work to it states that order itself: the caller's writes happen
// before every block, and every block before the caller goes on.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VELMORA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN 1
#endif
#endif
#if defined(VELMORA_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace standin {

#if defined(VELMORA_TSAN)
inline void HappensBefore(void* sync) { __tsan_release(sync); }
inline void HappensAfter(void* sync) { __tsan_acquire(sync); }
#else
inline void HappensBefore(void*) {}
inline void HappensAfter(void*) {}
#endif

// A task of a task group carries its own block: fn(begin, end) on whichever
// thread runs the task. oneTBB copies it into the task on the thread that
// spawns it, builds tasks in the memory of finished ones, and a worker that
// steals the task reads it: so each copy states a hand-over of its own, and
// each block starts after them. The address is one fixed variable: a block
// may read nothing of its task before the hand-over.
inline char g_task_handover;

template <typename Fn>
class HandedOverBlock {
public:
    HandedOverBlock(const Fn& fn, long begin, long end)
        : fn_((HappensAfter(&g_task_handover), &fn)), begin_(begin), end_(end) {
        HappensBefore(&g_task_handover);
    }
    HandedOverBlock(const HandedOverBlock& other)
        : fn_((HappensAfter(&g_task_handover), other.fn_)), begin_(other.begin_), end_(other.end_) {
        HappensBefore(&g_task_handover);
    }
    HandedOverBlock& operator=(const HandedOverBlock&) = delete;

    void operator()() const {
        HappensAfter(&g_task_handover);
        (*fn_)(begin_, end_);
        HappensBefore(&g_task_handover);
    }

private:
    const Fn* fn_;
    long begin_;
    long end_;
};

}  // namespace standin
