/*
 * Estimates how many frames can be rendered at once in the memory at hand. RenderBytes gives the
 * cost of a number of jobs, JobsThatFit raises that number until the cost would pass a budget, and
 * AvailableBytes finds such a budget from /proc/meminfo and the control group. An unknown amount
 * is -1, which a caller must test for, since JobsThatFit answers it with 0.
 */
#include "render_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/pf_types.h"

namespace velmora_driver {

namespace {

constexpr double kFloatPixel = sizeof(PF_PixelFloat);
constexpr double kEffectBuffers = 4;  // at the render's size, per frame at once
constexpr double kStageFrames = 2;    // the frame read ahead and the one being written

// A number from a control group file: "max" (no limit) and unreadable as -1.
double CgroupValue(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return -1;
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// The process's own control group (v2), from /proc/self/cgroup's "0::PATH".
std::string CgroupFolder() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
    return "";
}

}  // namespace

double RenderBytes(const FrameMemory& frame, int jobs) {
    const double layers = double(frame.foreground_pixels + frame.background_pixels);
    const double per_job = layers + kEffectBuffers * double(frame.render_pixels);
    // With foreground, background and render at 1 million pixels each, two jobs count 2 * (2 + 4)
    // + 2 = 14 million pixels.
    return kFloatPixel * (double(jobs) * per_job + kStageFrames * double(frame.foreground_pixels));
}

int JobsThatFit(const FrameMemory& frame, double available, int most) {
    int jobs = 0;
    while (jobs < most && RenderBytes(frame, jobs + 1) <= available) ++jobs;
    return jobs;
}

double AvailableBytes() {
    double available = -1;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    double kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") available = kib * 1024.0;
        // Skips the unit, where there is one, so that the next key is read from a new line.
        meminfo.ignore(256, '\n');
    }
    const std::string group = CgroupFolder();
    if (!group.empty()) {
        const double limit = CgroupValue(group + "/memory.max");
        const double used = CgroupValue(group + "/memory.current");
        if (limit >= 0 && used >= 0) {
            // Usage can exceed the limit, so the difference stops at 0. A group without a limit
            // leaves the machine's figure as it is.
            const double left = std::max(0.0, limit - used);
            available = available < 0 ? left : std::min(available, left);
        }
    }
    return available;
}

std::string DescribeBytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

}  // namespace velmora_driver
