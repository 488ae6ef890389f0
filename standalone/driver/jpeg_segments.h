// The segments of a JPEG as libjpeg meets them while OpenImageIO opens the
// file, read in a bounded way for the checks made before it does: the
// image library decodes some application segments (a colour profile's, a
// Photoshop block's) trusting the sizes they declare.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora_driver {

struct JpegSegment {
    int marker = 0;                   // 0xE2 for APP2, ...
    std::vector<unsigned char> data;  // after the length
};

// The segments of the file open as `fd` (`size` bytes) whose marker is one
// of `wanted`'s and whose data begin as its text does (or as much of it as
// they hold), in the order libjpeg meets them: every marker before the
// first scan, and for a file of several scans (progressive ones) every
// marker up to the end of the image, since opening such a file reads all of
// it.
std::vector<JpegSegment> JpegOpeningSegments(int fd, uint64_t size,
                                             const std::vector<std::pair<int, std::string>>& wanted);

// Empty when the image library's reading of a Photoshop segment (APP13,
// "Photoshop 3.0", whose first resource may be an IPTC block) stays within
// `data`; else what reaches past it.
std::string PhotoshopSegmentFault(const std::vector<unsigned char>& data);

// Throws DriverError naming `path`, "damaged IPTC data (...)", when the file
// is a JPEG whose Photoshop segment declares more than it holds.
void CheckJpegPhotoshopSegments(const std::string& path);

}  // namespace velmora_driver
