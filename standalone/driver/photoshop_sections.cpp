#include "photoshop_sections.h"

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_error.h"

namespace velmora_driver {

namespace {

// The 26-byte header, then the colour mode data and the image resources, each
// after its 4-byte big-endian length.
constexpr uint64_t kHeaderSize = 26;

bool LengthAt(int fd, uint64_t at, uint64_t* length) {
    unsigned char word[4];
    if (pread(fd, word, sizeof word, off_t(at)) != ssize_t(sizeof word)) return false;
    *length = uint64_t(word[0]) << 24 | uint64_t(word[1]) << 16 | uint64_t(word[2]) << 8 | word[3];
    return true;
}

std::string SectionsFault(int fd, uint64_t size) {
    static const char* const kSections[] = {"colour mode data", "image resources"};
    uint64_t at = kHeaderSize;
    for (const char* section : kSections) {
        uint64_t length = 0;
        // A file too short to hold the length is the library's to refuse.
        if (!LengthAt(fd, at, &length)) return "";
        at += 4;
        if (length > size - at)
            return std::string("its ") + section + " declare " + std::to_string(length) +
                   " bytes, the file holds " + std::to_string(size - at) + " after them";
        at += length;
    }
    return "";
}

}  // namespace

void CheckPhotoshopSections(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    unsigned char head[4] = {};
    std::string fault;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, head, 4, 0) == 4 &&
        std::memcmp(head, "8BPS", 4) == 0)
        fault = SectionsFault(fd, uint64_t(st.st_size));
    close(fd);
    if (!fault.empty()) throw DriverError(path, "damaged Photoshop file (" + fault + ")");
}

}  // namespace velmora_driver
