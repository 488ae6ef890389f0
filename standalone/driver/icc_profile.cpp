#include "icc_profile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
#include <tiffio.h>

#include "driver_error.h"
#include "jpeg_segments.h"

namespace velmora_driver {

namespace {

uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A signature as the profile holds it, quoted; in hexadecimal when it is
// not printable.
std::string Signature(const unsigned char* p) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", unsigned(Be32(p)));
            return hex;
        }
        text += char(p[i]);
    }
    return text + "'";
}

// What the tag `name`, `size` bytes at `tag`, lacks for its type, for the
// types whose contents a decoder reads (the text ones); empty when nothing.
std::string TagTypeFault(const std::string& name, const unsigned char* tag, uint64_t size) {
    if (std::memcmp(tag, "desc", 4) == 0 && size < 12)
        return "tag " + name + " of type 'desc' holds " + Bytes(size) +
               ", fewer than the 12 before its text";
    if (std::memcmp(tag, "mluc", 4) != 0) return "";
    if (size < 16)
        return "tag " + name + " of type 'mluc' holds " + Bytes(size) +
               ", fewer than the 16 before its records";
    const uint64_t records = Be32(tag + 8), record_size = Be32(tag + 12);
    if (record_size != 12)
        return "tag " + name + " has records of " + Bytes(record_size) + ", not 12";
    if (16 + records * 12 > size)
        return "tag " + name + "'s " + std::to_string(records) + " records do not fit in its " +
               Bytes(size);
    for (uint64_t r = 0; r < records; ++r) {
        const unsigned char* record = tag + 16 + r * 12;
        const uint64_t length = Be32(record + 4), offset = Be32(record + 8);
        if (offset + length > size)
            return "tag " + name + "'s text " + std::to_string(r + 1) + " reaches past the tag (" +
                   std::to_string(offset + length) + " of " + Bytes(size) + ")";
    }
    return "";
}

// ---------------------------------------------------------------- JPEG
// A JPEG's profile is split over APP2 segments that begin "ICC_PROFILE\0",
// then its 1-based number and the count of them.
constexpr char kIccSegmentTag[] = "ICC_PROFILE";  // and its NUL: 12 bytes
constexpr size_t kIccSegmentHeader = 14;

// The profile the segments make, numbered as they say; `*fault` when they
// cannot be put together.
std::vector<unsigned char> JoinIccSegments(const std::vector<std::vector<unsigned char>>& segments,
                                           std::string* fault) {
    std::vector<unsigned char> profile;
    const std::vector<unsigned char>* numbered[256] = {};
    int count = 0;
    for (const std::vector<unsigned char>& s : segments) {
        if (s.size() < kIccSegmentHeader) {
            *fault = "a JPEG segment of it holds " + Bytes(s.size()) + ", fewer than the " +
                     std::to_string(kIccSegmentHeader) + " of its name and number";
            return {};
        }
        const int number = s[12], of = s[13];
        if (number == 0 || number > of) {
            *fault = "a JPEG segment of it is numbered " + std::to_string(number) + " of " +
                     std::to_string(of);
            return {};
        }
        if (count == 0) count = of;
        if (of != count) {
            *fault = "its JPEG segments disagree on their count (" + std::to_string(count) +
                     ", then " + std::to_string(of) + ")";
            return {};
        }
        if (numbered[number]) {
            *fault = "two JPEG segments of it are numbered " + std::to_string(number);
            return {};
        }
        numbered[number] = &s;
    }
    for (int n = 1; n <= count; ++n) {
        if (!numbered[n]) {
            *fault = "JPEG segment " + std::to_string(n) + " of its " + std::to_string(count) +
                     " is missing";
            return {};
        }
        profile.insert(profile.end(), numbered[n]->begin() + kIccSegmentHeader, numbered[n]->end());
    }
    return profile;
}

// ---------------------------------------------------------------- PNG
// libpng checks an iCCP chunk's header and tag table itself (each tag
// within the profile) before it hands the profile on, but not what lies in
// the tags.
[[noreturn]] void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

std::vector<unsigned char> PngProfile(FILE* file) {
    std::vector<unsigned char> profile;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (!png) return profile;
    png_infop info = png_create_info_struct(png);
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &data, &length) && data && length)
            profile.assign(data, data + length);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return profile;
}

// ---------------------------------------------------------------- TIFF
// The first directory's profile, which is what the image library reads for
// the first subimage.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Read through a copy of `fd`, the descriptor found to be a regular file:
// opening `path` again could meet whatever took its place since (a pipe,
// whose open would wait for a writer).
std::vector<unsigned char> TiffProfile(int fd, const std::string& path) {
    std::vector<unsigned char> profile;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return profile;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // TIFFClose closes the copy; a failed open leaves it to be closed here.
    TIFF* tiff = copy >= 0 ? TIFFFdOpenExt(copy, path.c_str(), "rm", options) : nullptr;
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        if (copy >= 0) close(copy);
        return profile;
    }
    uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) && data && length) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        profile.assign(bytes, bytes + length);
    }
    TIFFClose(tiff);
    return profile;
}

bool ReadAt(int fd, uint64_t at, unsigned char* to, uint64_t n) {
    while (n > 0) {
        const ssize_t got = pread(fd, to, size_t(std::min<uint64_t>(n, 1 << 20)), off_t(at));
        if (got <= 0) return false;
        to += got;
        at += uint64_t(got);
        n -= uint64_t(got);
    }
    return true;
}

// `length` bytes at `at`, when the file holds them all.
bool ReadProfile(int fd, uint64_t at, uint64_t length, uint64_t size,
                 std::vector<unsigned char>* profile) {
    if (at > size || length > size - at) return false;
    profile->resize(length);
    return ReadAt(fd, at, profile->data(), length);
}

// ---------------------------------------------------------------- PSD
// Photoshop's image resources follow its 26-byte header and its colour mode
// data: blocks of "8BIM", an id, a name (a Pascal string padded to an even
// length), the data's size and the data, padded to an even length too.
// Resource 1039 is the profile.
std::vector<std::vector<unsigned char>> PsdProfiles(int fd, uint64_t size) {
    std::vector<std::vector<unsigned char>> profiles;
    unsigned char word[4];
    uint64_t at = 26;
    if (!ReadAt(fd, at, word, 4)) return profiles;
    at += 4 + uint64_t(Be32(word));
    if (!ReadAt(fd, at, word, 4)) return profiles;
    const uint64_t end = at + 4 + uint64_t(Be32(word));
    at += 4;
    while (at < end) {
        unsigned char block[7];
        if (!ReadAt(fd, at, block, sizeof block) || std::memcmp(block, "8BIM", 4) != 0) break;
        const unsigned id = unsigned(block[4]) << 8 | block[5];
        at += 6 + (2 + uint64_t(block[6])) / 2 * 2;
        if (!ReadAt(fd, at, word, 4)) break;
        const uint64_t length = Be32(word);
        at += 4;
        if (id == 1039) {
            std::vector<unsigned char> profile;
            if (!ReadProfile(fd, at, length, size, &profile)) break;
            profiles.push_back(std::move(profile));
        }
        at += length + length % 2;
    }
    return profiles;
}

// ---------------------------------------------------------------- JPEG 2000
// A JP2 file is boxes: a length (1: a 64-bit one follows the type; 0: to
// the end), a type, the contents. The header box holds colour specification
// boxes; the first is the one read, and holds a profile after its 3 bytes
// of method, precedence and approximation when its method is 2.
struct Box {
    unsigned char type[4];
    uint64_t contents = 0, end = 0;
};

bool BoxAt(int fd, uint64_t at, uint64_t limit, Box* box) {
    unsigned char head[16];
    if (at + 8 > limit || !ReadAt(fd, at, head, 8)) return false;
    std::memcpy(box->type, head + 4, 4);
    uint64_t length = Be32(head);
    box->contents = at + 8;
    if (length == 1) {
        if (at + 16 > limit || !ReadAt(fd, at + 8, head + 8, 8)) return false;
        length = uint64_t(Be32(head + 8)) << 32 | Be32(head + 12);
        box->contents = at + 16;
    } else if (length == 0) {
        length = limit - at;
    }
    if (length < box->contents - at || length > limit - at) return false;
    box->end = at + length;
    return true;
}

std::vector<std::vector<unsigned char>> Jp2Profiles(int fd, uint64_t size) {
    std::vector<std::vector<unsigned char>> profiles;
    Box box, inner;
    for (uint64_t at = 0; BoxAt(fd, at, size, &box); at = box.end) {
        if (std::memcmp(box.type, "jp2h", 4) != 0) continue;
        for (uint64_t in = box.contents; BoxAt(fd, in, box.end, &inner); in = inner.end) {
            if (std::memcmp(inner.type, "colr", 4) != 0) continue;
            unsigned char method = 0;
            std::vector<unsigned char> profile;
            if (inner.end - inner.contents > 3 && ReadAt(fd, inner.contents, &method, 1) &&
                method == 2 &&
                ReadProfile(fd, inner.contents + 3, inner.end - inner.contents - 3, size, &profile))
                profiles.push_back(std::move(profile));
            break;
        }
    }
    return profiles;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string IccProfileFault(const unsigned char* profile, size_t size) {
    constexpr uint64_t kHeader = 128, kTagTable = 132, kTagEntry = 12;
    if (size < kTagTable)
        return "it holds " + Bytes(size) + ", fewer than the " + std::to_string(kTagTable) +
               " of a header and a tag count";
    if (std::memcmp(profile + 36, "acsp", 4) != 0) return "its header lacks the signature 'acsp'";
    const uint64_t declared = Be32(profile);
    if (declared > size)
        return "its header declares " + Bytes(declared) + ", it holds " + std::to_string(size);
    if (declared < kTagTable)
        return "its header declares " + Bytes(declared) + ", fewer than the " +
               std::to_string(kTagTable) + " of a header and a tag count";
    // Some writers pad a profile; what lies past its declared size is not read.
    size = size_t(declared);
    const uint64_t tags = Be32(profile + kHeader);
    if (kTagTable + tags * kTagEntry > size)
        return std::to_string(tags) + " tags do not fit in its " + Bytes(size);
    for (uint64_t t = 0; t < tags; ++t) {
        const unsigned char* entry = profile + kTagTable + t * kTagEntry;
        const std::string name = Signature(entry);
        const uint64_t offset = Be32(entry + 4), length = Be32(entry + 8);
        if (offset + length > size)
            return "tag " + name + " reaches past its end (" + std::to_string(offset + length) +
                   " of " + Bytes(size) + ")";
        // Every tag type starts with its signature and 4 reserved bytes.
        if (length < 8)
            return "tag " + name + " holds " + Bytes(length) +
                   ", fewer than the 8 of its type and reserved field";
        const std::string type_fault = TagTypeFault(name, profile + offset, length);
        if (!type_fault.empty()) return type_fault;
    }
    return "";
}

std::vector<std::vector<unsigned char>> EmbeddedIccProfiles(const std::string& path,
                                                            std::string* fault) {
    std::vector<std::vector<unsigned char>> profiles;
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return profiles;
    unsigned char head[8] = {};
    if (pread(fd.get(), head, sizeof head, 0) != ssize_t(sizeof head)) return profiles;
    std::vector<unsigned char> profile;
    if (head[0] == 0xFF && head[1] == 0xD8) {
        const std::string tag(kIccSegmentTag, sizeof kIccSegmentTag);
        std::vector<std::vector<unsigned char>> segments;
        for (JpegSegment& s : JpegOpeningSegments(fd.get(), uint64_t(st.st_size), {{0xE2, tag}}))
            segments.push_back(std::move(s.data));
        // Segments that hold no byte of a profile make an empty one.
        if (!segments.empty()) profiles.push_back(JoinIccSegments(segments, fault));
        if (!fault->empty()) profiles.clear();
        return profiles;
    }
    if (png_sig_cmp(head, 0, sizeof head) == 0) {
        const int copy = dup(fd.get());
        FILE* file = copy >= 0 ? fdopen(copy, "rb") : nullptr;
        if (!file) {
            if (copy >= 0) close(copy);
            return profiles;
        }
        profile = PngProfile(file);
        std::fclose(file);
    } else if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
               std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0) {
        profile = TiffProfile(fd.get(), path);
    } else if (std::memcmp(head, "8BPS", 4) == 0) {
        return PsdProfiles(fd.get(), uint64_t(st.st_size));
    } else if (std::memcmp(head, "\0\0\0\x0CjP  ", 8) == 0) {
        return Jp2Profiles(fd.get(), uint64_t(st.st_size));
    }
    if (!profile.empty()) profiles.push_back(std::move(profile));
    return profiles;
}

void CheckEmbeddedIccProfiles(const std::string& path) {
    std::string fault;
    for (const std::vector<unsigned char>& profile : EmbeddedIccProfiles(path, &fault))
        if (fault.empty()) fault = IccProfileFault(profile.data(), profile.size());
    if (!fault.empty()) throw DriverError(path, "damaged ICC profile (" + fault + ")");
}

}  // namespace velmora_driver
