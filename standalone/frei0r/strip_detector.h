// Tells whole frames from strips of one. MLT renders a transition with
// threads= other than 1 by cutting each frame into strips: it builds the
// instance at a strip's size and hands it every strip of the frame, each at
// its place in the frame's buffers, at the same time value (and on several
// threads at once, which frei0r does not allow one instance). The effect
// blurs over the whole frame, so a strip's result would be wrong at every
// strip edge; the plug-in has to notice the strips to refuse them.
//
// Two updates at one time whose three buffers all lie the same whole number
// of instance-sized frames apart are strips of one frame: the buffers of
// separate frames are separate allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora_frei0r {

struct FrameBuffers {
    double time = 0;
    const std::uint32_t* first = nullptr;
    const std::uint32_t* second = nullptr;
    std::uint32_t* output = nullptr;
};

class StripDetector {
public:
    // `pixels`: the size the instance was built for, width * height.
    explicit StripDetector(std::size_t pixels) : pixels_(pixels) {}

    // Records an update's buffers; true when they are a strip of a frame
    // whose other strips came before (at this time), or of one already seen
    // to be cut. The strips seen of the current frame are in Strips().
    bool IsStrip(const FrameBuffers& buffers);
    const std::vector<FrameBuffers>& Strips() const { return seen_; }
    bool EverCut() const { return cut_; }

private:
    bool Sibling(const FrameBuffers& a, const FrameBuffers& b) const;

    std::size_t pixels_;
    std::vector<FrameBuffers> seen_;  // the updates at seen_.front().time
    bool cut_ = false;
};

}  // namespace velmora_frei0r
