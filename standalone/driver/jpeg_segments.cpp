#include "jpeg_segments.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_error.h"

namespace velmora_driver {

namespace {

// The file's bytes as libjpeg's file source gives them: past the end, a
// fake end-of-image marker (FF D9) again and again.
class JpegStream {
public:
    JpegStream(int fd, uint64_t size) : fd_(fd), size_(size) {}
    unsigned char Next() {
        const uint64_t i = pos_++;
        if (!Holds(i)) return (i - size_) % 2 == 0 ? 0xFF : 0xD9;
        return buffer_[i - start_];
    }
    void Skip(uint64_t n) { pos_ += n; }
    // Steps past the next byte FF, a buffer at a time.
    void PastNextFF() {
        while (Holds(pos_)) {
            const unsigned char* from = buffer_ + (pos_ - start_);
            const void* ff = std::memchr(from, 0xFF, size_t(start_ + held_ - pos_));
            if (ff) {
                pos_ += uint64_t(static_cast<const unsigned char*>(ff) - from) + 1;
                return;
            }
            pos_ = start_ + held_;
        }
        pos_ += (pos_ - size_) % 2 == 0 ? 1 : 2;
    }

private:
    // False past the end, which is where the file ends when it is cut short
    // while being read.
    bool Holds(uint64_t i) {
        if (i >= size_) return false;
        if (i >= start_ && i < start_ + held_) return true;
        const ssize_t n = pread(fd_, buffer_, sizeof buffer_, off_t(i));
        start_ = i;
        held_ = n > 0 ? uint64_t(n) : 0;
        if (held_ == 0) size_ = i;
        return held_ > 0;
    }
    int fd_;
    uint64_t size_;
    uint64_t pos_ = 0;
    uint64_t start_ = 0, held_ = 0;
    unsigned char buffer_[1 << 16];
};

bool IsStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

constexpr char kPhotoshopName[] = "Photoshop 3.0";  // and its NUL: 14 bytes

}  // namespace

// Entropy-coded data is stepped over as libjpeg's marker search steps over
// it: a byte FF followed by 00 or by more FF is not a marker.
std::vector<JpegSegment> JpegOpeningSegments(int fd, uint64_t size,
                                             const std::vector<std::pair<int, std::string>>& wanted) {
    auto stream = std::make_unique<JpegStream>(fd, size);
    std::vector<JpegSegment> segments;
    stream->Skip(2);  // SOI
    int frame_components = 0;
    bool progressive = false, scanned = false;
    for (;;) {
        int marker = 0;
        while (marker == 0) {
            stream->PastNextFF();
            do marker = stream->Next();
            while (marker == 0xFF);
        }
        if (marker == 0xD9 || marker == 0xD8) break;  // the end; a second start is refused
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        const unsigned length = unsigned(stream->Next()) << 8 | stream->Next();
        if (length < 2) {
            // libjpeg refuses a table, frame or scan header so short, but
            // reads on straight after the length of any other segment,
            // keeping none of it: a segment further on is still read.
            if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC) continue;
            break;
        }
        const bool kept = std::any_of(wanted.begin(), wanted.end(),
                                      [&](const auto& w) { return w.first == marker; });
        std::vector<unsigned char> data;
        if (kept || IsStartOfFrame(marker) || marker == 0xDA) {
            data.resize(length - 2);
            for (unsigned char& b : data) b = stream->Next();
        } else {
            stream->Skip(length - 2);
        }
        if (IsStartOfFrame(marker) && data.size() >= 6) {
            frame_components = data[5];
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        } else if (marker == 0xDA && !scanned) {
            scanned = true;
            // One scan of every component: opening the file stops at it.
            if (data.empty() || (!progressive && data[0] >= frame_components)) break;
        }
        for (const auto& [m, text] : wanted) {
            const size_t n = std::min(data.size(), text.size());
            if (m == marker && !data.empty() && std::memcmp(data.data(), text.data(), n) == 0) {
                segments.push_back({marker, std::move(data)});
                break;
            }
        }
    }
    return segments;
}

// The image library reads the name, "8BIM" and the first resource's id;
// for an IPTC block (1028) it skips 4 bytes, takes 2 as the block's size
// and decodes that many bytes.
std::string PhotoshopSegmentFault(const std::vector<unsigned char>& data) {
    const size_t n = data.size();
    constexpr size_t kName = sizeof kPhotoshopName, kResource = kName + 6, kBlock = kName + 12;
    if (n < kName + 4)
        return "its Photoshop segment holds " + std::to_string(n) + " bytes, fewer than the " +
               std::to_string(kName + 4) + " before a resource";
    if (std::memcmp(data.data() + kName, "8BIM", 4) != 0) return "";
    if (n < kResource) return "its Photoshop segment ends in its first resource's id";
    if ((data[kName + 4] << 8 | data[kName + 5]) != 1028) return "";
    if (n < kBlock) return "its Photoshop segment ends before the IPTC block's size";
    const size_t declared = size_t(data[kBlock - 2]) << 8 | data[kBlock - 1];
    if (kBlock + declared > n)
        return "its IPTC block declares " + std::to_string(declared) + " bytes, its segment holds " +
               std::to_string(n - kBlock);
    return "";
}

void CheckJpegPhotoshopSegments(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    unsigned char head[2] = {};
    std::string fault;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, head, 2, 0) == 2 && head[0] == 0xFF &&
        head[1] == 0xD8) {
        const std::string name(kPhotoshopName, sizeof kPhotoshopName);
        for (const JpegSegment& s : JpegOpeningSegments(fd, uint64_t(st.st_size), {{0xED, name}}))
            if (fault.empty()) fault = PhotoshopSegmentFault(s.data);
    }
    close(fd);
    if (!fault.empty()) throw DriverError(path, "damaged IPTC data (" + fault + ")");
}

}  // namespace velmora_driver
