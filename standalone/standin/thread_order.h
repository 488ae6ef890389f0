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

}  // namespace standin
