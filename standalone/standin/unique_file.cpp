#include "standin/unique_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace standin {

namespace {

#if defined(_WIN32)
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#else
// O_EXCL already refuses a link at the name; O_NOFOLLOW says so twice for
// systems where O_EXCL on a link is not enforced (old NFS).
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
#endif

}  // namespace

std::string UnguessablePart() {
    std::random_device source;
    const std::uint64_t bits = (std::uint64_t(source()) << 32) ^ std::uint64_t(source());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

int CreateExclusive(const std::string& path, unsigned mode) {
    return open(path.c_str(), kCreateFlags, static_cast<int>(mode));
}

int CreateUniqueFile(const std::string& before, const std::string& after, unsigned mode,
                     std::string* path, const NamePartSource& draw_part) {
    // A name taken by chance is tried again; one planted on purpose cannot
    // be aimed at a name not yet drawn.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string candidate = before + draw_part() + after;
        const int fd = CreateExclusive(candidate, mode);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace standin
