#include "strip_detector.h"

namespace velmora_frei0r {

namespace {

// The distance between two pixel addresses, in pixels.
std::ptrdiff_t Apart(const void* a, const void* b) {
    return (reinterpret_cast<std::intptr_t>(a) - reinterpret_cast<std::intptr_t>(b)) /
           std::ptrdiff_t(sizeof(std::uint32_t));
}

// Far more strips than MLT cuts a frame into; bounds what is kept.
constexpr std::size_t kMaxStrips = 256;

}  // namespace

bool StripDetector::Sibling(const FrameBuffers& a, const FrameBuffers& b) const {
    const std::ptrdiff_t d = Apart(a.output, b.output);
    return d != 0 && pixels_ != 0 && d % std::ptrdiff_t(pixels_) == 0 &&
           Apart(a.first, b.first) == d && Apart(a.second, b.second) == d;
}

bool StripDetector::IsStrip(const FrameBuffers& buffers) {
    if (!seen_.empty() && seen_.front().time != buffers.time) seen_.clear();
    bool strip = cut_;
    for (const FrameBuffers& earlier : seen_)
        if (Sibling(buffers, earlier)) strip = true;
    if (seen_.size() < kMaxStrips) seen_.push_back(buffers);
    cut_ = strip;
    return strip;
}

}  // namespace velmora_frei0r
