// Writes of whole frames that bypass the caches. A frame is far larger than
// the caches, so its destination lines would only be read in to be
// overwritten and then pushed out again; streaming stores write them
// without reading them first. Small worlds keep ordinary stores, which
// leave the pixels in the cache for whoever reads them next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define STANDIN_STREAMING 1
#endif

namespace standin {

// Operations on at least this many bytes stream their stores.
constexpr size_t kStreamingBytes = size_t{8} << 20;

// memcpy for memory that does not overlap.
inline void StreamCopy(void* dst, const void* src, size_t n) {
#if defined(STANDIN_STREAMING)
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    if (n < head + 64) {
        std::memcpy(d, s, n);
        return;
    }
    std::memcpy(d, s, head);
    d += head;
    s += head;
    n -= head;
    for (; n >= 64; n -= 64, d += 64, s += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    std::memcpy(d, s, n);
#else
    std::memcpy(dst, src, n);
#endif
}

// `count` copies of a 16-byte value from a 16-byte aligned address on.
inline void StreamFill16(void* dst, const void* value, size_t count) {
#if defined(STANDIN_STREAMING)
    char* d = static_cast<char*>(dst);
    const __m128i v = _mm_loadu_si128(static_cast<const __m128i*>(value));
    for (size_t i = 0; i < count; ++i) _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
#else
    for (size_t i = 0; i < count; ++i) std::memcpy(static_cast<char*>(dst) + 16 * i, value, 16);
#endif
}

// Makes the streamed stores of this thread visible before it reports its
// work done.
inline void StreamFence() {
#if defined(STANDIN_STREAMING)
    _mm_sfence();
#endif
}

}  // namespace standin
