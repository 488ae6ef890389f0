// The memory a render may still have, as the estimate reads it: the
// system's available memory and the limits of the control groups the
// process is in, read here from made-up system trees (a control group
// cannot be mounted or joined by a test).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "driver/render_memory.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velmora_driver::AvailableBytesUnder;

// A double, so that fractions such as 0.5 * kGiB can be written; the sizes below are whole byte
// counts that a double holds exactly, which the exact comparison in the loop relies on.
constexpr double kGiB = 1024.0 * 1024 * 1024;
// What cgroup v1 reads for a group without a limit.
const std::string kV1Unlimited = "9223372036854771712";

// One line in the form of /proc/self/mountinfo: the fourth field is the root within the hierarchy,
// the fifth the mount point, and the file system's type follows the lone dash.
const std::string kV2Mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// The optional field shared:9 stands before the dash here and is missing from the v2 line, so the
// type cannot be found by counting fields from the left. On v1 the controllers are named in the
// last field.
const std::string kV1Mount =
    "35 30 0:31 / /sys/fs/cgroup/memory rw,nosuid shared:9 - cgroup cgroup rw,memory\n";

// One made-up system. The paths have no leading slash: joining an absolute path to the root with
// fs::path would drop the root and point at the real system.
struct Tree {
    const char* what;
    std::map<std::string, std::string> files;  // path under the root: contents
    double expected;                           // bytes; -1: unknown
};

// Gives the decimal text such a file holds, so Bytes(2.5) is "2684354560". The cast to a whole
// number keeps std::to_string from adding six decimals.
std::string Bytes(double gib) { return std::to_string((long long)(gib * kGiB)); }

// Each expected value is the smallest of MemAvailable and, for each group with a limit from the
// process's own upwards, the limit less the usage. With 3 GiB allowed and 2.5 GiB used in
// user.slice, 0.5 GiB is left, which is less than the 16 GiB available.
TEST(RenderMemory, TheLeastOfTheMemoryAndEveryControlGroupLimitAboveTheProcess) {
    // 16777216 kB times 1024 is 16 GiB. MemTotal is twice that, so taking the wrong line would
    // give 32 GiB and fail the first case.
    const std::string meminfo = "MemTotal: 33554432 kB\nMemAvailable: 16777216 kB\n";  // 16 GiB
    // An unlimited v1 group must not win: its huge limit less 1 GiB is still far above 16 GiB. In
    // the container case the 3 GiB come from hierarchical_memory_limit and the usage from the
    // mount's root, leaving 2. Usage past the limit gives 0, not 1 - 2 = -1, since -1 is kept for
    // "unknown".
    const Tree trees[] = {
        {"no control group", {{"proc/meminfo", meminfo}}, 16 * kGiB},
        {"nothing readable", {}, -1},
        {"v2: the group's own limit",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/user.slice/render\n"},
          {"proc/self/mountinfo", kV2Mount},
          {"sys/fs/cgroup/user.slice/render/memory.max", Bytes(3)},
          {"sys/fs/cgroup/user.slice/render/memory.current", Bytes(1)}},
         2 * kGiB},
        {"v2: a limit above the group's",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/user.slice/render\n"},
          {"proc/self/mountinfo", kV2Mount},
          {"sys/fs/cgroup/user.slice/render/memory.max", "max"},
          {"sys/fs/cgroup/user.slice/render/memory.current", Bytes(1)},
          {"sys/fs/cgroup/user.slice/memory.max", Bytes(3)},
          {"sys/fs/cgroup/user.slice/memory.current", Bytes(2.5)}},
         0.5 * kGiB},
        {"v1: the memory group's limit",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "12:pids:/job\n4:memory:/job\n1:name=systemd:/job\n"},
          {"proc/self/mountinfo", kV1Mount},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", Bytes(3)},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", Bytes(1)}},
         2 * kGiB},
        {"v1: a limit above the group's, which is unlimited",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/farm/job\n"},
          {"proc/self/mountinfo", kV1Mount},
          {"sys/fs/cgroup/memory/farm/job/memory.limit_in_bytes", kV1Unlimited},
          {"sys/fs/cgroup/memory/farm/job/memory.usage_in_bytes", Bytes(1)},
          {"sys/fs/cgroup/memory/farm/memory.limit_in_bytes", Bytes(3)},
          {"sys/fs/cgroup/memory/farm/memory.usage_in_bytes", Bytes(1.5)}},
         1.5 * kGiB},
        {"v1 in a container: its group is the mount's root, a limit above it in memory.stat",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/docker/0123abcd\n"},
          {"proc/self/mountinfo",
           "35 30 0:31 /docker/0123abcd /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1Unlimited},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(1)},
          {"sys/fs/cgroup/memory/memory.stat", "cache 0\nhierarchical_memory_limit " + Bytes(3) +
                                                   "\nhierarchical_memsw_limit " + kV1Unlimited +
                                                   "\n"}},
         2 * kGiB},
        {"v1 with the memory controller among others, mounted elsewhere",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "3:cpu,memory:/job\n"},
          {"proc/self/mountinfo", "40 30 0:33 / /cg/cpu,memory rw - cgroup none rw,cpu,memory\n"},
          {"cg/cpu,memory/job/memory.limit_in_bytes", Bytes(4)},
          {"cg/cpu,memory/job/memory.usage_in_bytes", Bytes(1)}},
         3 * kGiB},
        {"a hybrid system: v1's limit is the one set",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/job\n4:memory:/job\n"},
          {"proc/self/mountinfo",
           "30 24 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n" + kV1Mount},
          {"sys/fs/cgroup/unified/job/memory.current", Bytes(1)},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", Bytes(3)},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", Bytes(0.5)}},
         2.5 * kGiB},
        {"usage past the limit leaves nothing",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo", kV1Mount},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", Bytes(1)},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", Bytes(2)}},
         0},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.what);
        // A fresh root for each tree, so that no file of one case is found by the next.
        velmora_test::TempDir root;
        for (const auto& [path, text] : tree.files) {
            const fs::path file = fs::path(root.path()) / path;
            fs::create_directories(file.parent_path());
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before the root is read below.
            std::ofstream(file) << text;
        }
        EXPECT_EQ(AvailableBytesUnder(root.path()), tree.expected);
    }
}

}  // namespace
