#include "render_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// One control group hierarchy the process is in: where its file system is
// mounted, the path of that mount's root within it, and the process's
// group's path.
struct CgroupPlace {
    std::string mount_point, mount_root, group;
    std::string Folder() const {
        // In a container the mount's root is the container's group, which
        // /proc/self/cgroup names in full (or, in a namespace of its own,
        // as "/").
        std::string below = group;
        if (mount_root != "/" && below.rfind(mount_root, 0) == 0)
            below = below.substr(mount_root.size());
        else if (mount_root != "/")
            below.clear();
        return mount_point + (below == "/" ? "" : below);
    }
};

std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

// The v2 group (from "0::PATH") and the v1 memory group ("N:...memory...:PATH")
// of /proc/self/cgroup, each with the mount /proc/self/mountinfo gives it.
void FindCgroups(const std::string& root, std::optional<CgroupPlace>* v2,
                 std::optional<CgroupPlace>* v1) {
    std::ifstream cgroup(root + "/proc/self/cgroup");
    for (std::string line; std::getline(cgroup, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::vector<std::string> controllers =
            Fields(line.substr(first + 1, second - first - 1), ',');
        CgroupPlace place;
        place.group = line.substr(second + 1);
        if (id == "0" && controllers.empty())
            *v2 = place;
        else if (std::find(controllers.begin(), controllers.end(), "memory") != controllers.end())
            *v1 = place;
    }
    // Fields: id, parent, device, root, mount point, options, optional
    // fields up to "-", then the file system type, the source, its options.
    std::ifstream mountinfo(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        const std::vector<std::string> f = Fields(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || f.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = Fields(dash[3], ',');
        std::optional<CgroupPlace>* place =
            type == "cgroup2" ? v2
            : type == "cgroup" && std::find(options.begin(), options.end(), "memory") != options.end()
                ? v1
                : nullptr;
        if (place && *place && (*place)->mount_point.empty()) {
            (*place)->mount_root = f[3];
            (*place)->mount_point = f[4];
        }
    }
    // Without the mount table, where systemd mounts them.
    if (*v2 && (*v2)->mount_point.empty())
        (*v2)->mount_point = "/sys/fs/cgroup", (*v2)->mount_root = "/";
    if (*v1 && (*v1)->mount_point.empty())
        (*v1)->mount_point = "/sys/fs/cgroup/memory", (*v1)->mount_root = "/";
}

// What the limits of the group in `folder` and of each group above it, up
// to `top`, leave: the least of limit less usage; -1 with no limit.
double LeftUnderLimits(const std::string& folder, const std::string& top, const char* limit_file,
                       const char* usage_file) {
    double least = -1;
    for (std::string at = folder;;) {
        const double limit = CgroupValue(at + "/" + limit_file);
        const double used = CgroupValue(at + "/" + usage_file);
        if (limit >= 0 && used >= 0) {
            const double left = std::max(0.0, limit - used);
            least = least < 0 ? left : std::min(least, left);
        }
        if (at.size() <= top.size()) break;
        at = at.substr(0, at.rfind('/'));
    }
    return least;
}

// v1 sums up the limits of the groups above the process's in memory.stat,
// those a container cannot see among them.
double HierarchicalLeft(const std::string& folder) {
    std::ifstream stat(folder + "/memory.stat");
    std::string key;
    double value = 0;
    while (stat >> key >> value)
        if (key == "hierarchical_memory_limit") {
            const double used = CgroupValue(folder + "/memory.usage_in_bytes");
            return used < 0 ? -1 : std::max(0.0, value - used);
        }
    return -1;
}

double Least(double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

double RenderBytes(const FrameMemory& frame, int jobs) {
    const double layers = double(frame.foreground_pixels + frame.background_pixels);
    const double per_job =
        layers + kEffectBuffers * double(frame.render_pixels) + double(frame.composition_pixels);
    // The frame read ahead, and the one written: the composition when that
    // is larger than a layer.
    const double stages =
        double(frame.foreground_pixels) +
        (kStageFrames - 1) * double(std::max(frame.foreground_pixels, frame.composition_pixels));
    return kFloatPixel * (double(jobs) * per_job + stages);
}

int JobsThatFit(const FrameMemory& frame, double available, int most) {
    int jobs = 0;
    while (jobs < most && RenderBytes(frame, jobs + 1) <= available) ++jobs;
    return jobs;
}

double AvailableBytes() { return AvailableBytesUnder(""); }

double AvailableBytesUnder(const std::string& root) {
    double available = -1;
    std::ifstream meminfo(root + "/proc/meminfo");
    std::string key;
    double kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") available = kib * 1024.0;
        meminfo.ignore(256, '\n');
    }
    std::optional<CgroupPlace> v2, v1;
    FindCgroups(root, &v2, &v1);
    if (v2)
        available = Least(available, LeftUnderLimits(root + v2->Folder(), root + v2->mount_point,
                                                     "memory.max", "memory.current"));
    if (v1) {
        const std::string folder = root + v1->Folder();
        available =
            Least(available, LeftUnderLimits(folder, root + v1->mount_point, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes"));
        available = Least(available, HierarchicalLeft(folder));
    }
    return available;
}

std::string DescribeBytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

}  // namespace velmora_driver
