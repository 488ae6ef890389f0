// The memory a render holds at its peak, estimated before it starts, so that
// a render the machine cannot hold is refused with what lowers it instead of
// being killed part-way by the system's out-of-memory killer.
#pragma once

#include <string>

namespace velmora_driver {

struct FrameMemory {
    long long foreground_pixels = 0;  // the layers as read, at full size
    long long background_pixels = 0;  // 0 without a background
    long long render_pixels = 0;      // the frame the effect renders (downsampled)
    // The composition the effect's frame is put in (--composite, at the
    // render's scale); 0 when the layer alone is written.
    long long composition_pixels = 0;
};

// Bytes of `jobs` frames rendered at once: each holds its layers, about
// four frame-sized float buffers of the effect's and the host's at the
// render's size and the composition it makes, and the stages around the
// renders hold two more frames (the next one read, the last one written,
// a composition when that is written). Measured at 4096x4096 with a
// background: 2.2 GB for one frame at once, 3.8 GB for two; 8 and 14 float
// frames by this count. A 8000x8000 composition of a small layer: 2.1 GB,
// two float frames of its size.
double RenderBytes(const FrameMemory& frame, int jobs);

// The most frames at once whose estimate fits `available` bytes; 0 when not
// even one does.
int JobsThatFit(const FrameMemory& frame, double available, int most);

// What this process can still have: the system's available memory, or what
// the limits of its control group and of those above it leave when that is
// less (cgroup v2's memory.max, v1's memory.limit_in_bytes); negative when
// neither can be read.
double AvailableBytes();
// The same read from the files under `root` (/proc, the control group
// file systems where /proc/self/mountinfo mounts them) rather than from the
// system's own: "" is the system.
double AvailableBytesUnder(const std::string& root);

// "6.5 GB"
std::string DescribeBytes(double bytes);

}  // namespace velmora_driver
