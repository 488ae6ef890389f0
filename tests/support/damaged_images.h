// Image files damaged as files met in the wild are, for the tests of what
// the command refuses. For tests that link OpenImageIO.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "support/cli_runner.h"
#include "support/icc_files.h"

namespace velmora_test {

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// examples/background.jpg with the last byte of its colour profile's first
// tag size set to 1: a text tag of one byte, whose text a decoder that
// trusts the size reads far past the profile (OpenImageIO 2.4's does).
inline std::string JpegWithAOneByteIccTag() {
    std::string jpeg = FileBytes(ExampleFile("background.jpg"));
    const size_t segment = jpeg.find(std::string("ICC_PROFILE\0", 12));
    if (segment == std::string::npos) return "";
    // The profile follows the name and the segment's number and count; its
    // tag table starts at 132, the first tag's 4-byte size at 140.
    jpeg[segment + 14 + 143] = 1;
    return jpeg;
}

// JpegWithAOneByteIccTag() with an application segment declaring no
// length before the rest, which libjpeg reads past.
inline std::string JpegWithAOneByteIccTagAfterASegmentOfNoLength() {
    const std::string jpeg = JpegWithAOneByteIccTag();
    if (jpeg.size() < 2) return "";
    return jpeg.substr(0, 2) + std::string("\xFF\xEF\x00\x00", 4) + jpeg.substr(2);
}

// The colour profile examples/background.jpg carries, alone (560 bytes).
inline std::vector<unsigned char> ExampleIccProfile() {
    const std::string jpeg = FileBytes(ExampleFile("background.jpg"));
    const size_t segment = jpeg.find(std::string("ICC_PROFILE\0", 12));
    if (segment == std::string::npos) return {};
    const auto* size = reinterpret_cast<const unsigned char*>(jpeg.data() + segment + 14);
    const size_t length = size_t(size[0]) << 24 | size_t(size[1]) << 16 | size_t(size[2]) << 8 |
                          size[3];
    return std::vector<unsigned char>(size, size + length);
}

// The same with its first tag's size set to 1, as JpegWithAOneByteIccTag's.
inline std::vector<unsigned char> IccProfileWithAOneByteTag() {
    std::vector<unsigned char> profile = ExampleIccProfile();
    if (profile.size() > 143) profile[143] = 1;
    return profile;
}

// examples/background.jpg as a progressive JPEG: its pixels in several
// scans, coarse to fine.
inline std::string ProgressiveJpeg() {
    auto in = OIIO::ImageInput::open(ExampleFile("background.jpg"));
    if (!in) return "";
    OIIO::ImageSpec spec = in->spec();
    std::vector<unsigned char> px(spec.image_bytes());
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, px.data())) return "";
    std::vector<unsigned char> file;
    OIIO::Filesystem::IOVecOutput proxy(file);
    auto out = OIIO::ImageOutput::create("progressive.jpg", &proxy);
    spec.attribute("jpeg:progressive", 1);
    if (!out || !out->open("progressive.jpg", spec) ||
        !out->write_image(OIIO::TypeDesc::UINT8, px.data()) || !out->close())
        return "";
    return std::string(file.begin(), file.end());
}

// Where each scan of a JPEG starts (its SOS marker): the coded data never
// holds those two bytes.
inline std::vector<size_t> JpegScanStarts(const std::string& jpeg) {
    std::vector<size_t> starts;
    for (size_t at = jpeg.find("\xff\xda"); at != std::string::npos;
         at = jpeg.find("\xff\xda", at + 2))
        starts.push_back(at);
    return starts;
}

// A progressive JPEG whose damaged profile (one segment) lies between its
// second and third scans, where opening the file still meets it.
inline std::string ProgressiveJpegWithAOneByteIccTagBetweenScans() {
    // The segment (marker, length, contents) whose contents start at `name`.
    auto segment = [](const std::string& jpeg, size_t name) {
        const size_t length = size_t(uint8_t(jpeg[name - 2])) << 8 | uint8_t(jpeg[name - 1]);
        return std::pair<size_t, size_t>{name - 4, 2 + length};
    };
    const std::string tag("ICC_PROFILE\0", 12);
    std::string jpeg = ProgressiveJpeg();
    const size_t sound = jpeg.find(tag);  // the writer keeps the picture's own profile
    if (sound != std::string::npos)
        jpeg.erase(segment(jpeg, sound).first, segment(jpeg, sound).second);
    const std::vector<size_t> scans = JpegScanStarts(jpeg);
    const std::string damaged = JpegWithAOneByteIccTag();
    const size_t name = damaged.find(tag);
    if (scans.size() < 3 || name == std::string::npos) return "";
    const auto [at, length] = segment(damaged, name);
    return jpeg.substr(0, scans[2]) + damaged.substr(at, length) + jpeg.substr(scans[2]);
}

// examples/background.jpg with a Photoshop segment whose IPTC block
// declares 512 bytes and holds 10.
inline std::string JpegWithAnIptcBlockPastItsSegment() {
    const std::string jpeg = FileBytes(ExampleFile("background.jpg"));
    const std::string iptc("\x1c\x02\x78\x00\x05hello", 10);  // a caption
    const std::string data = std::string(
                                 "Photoshop 3.0\0"
                                 "8BIM\x04\x04\0\0\0\0\x02\x00",
                                 26) +
                             iptc;
    const size_t length = 2 + data.size();
    return jpeg.substr(0, 2) + "\xff\xed" + char(length >> 8) + char(length & 0xff) + data +
           jpeg.substr(2);
}

// A small RGB picture written to `path` (its name picks the format) with
// `profile` in the file as its format stores one; false when it could not be
// written.
inline bool WriteWithIccProfile(const std::string& path, const std::vector<unsigned char>& profile) {
    const int w = 24, h = 16;
    std::vector<float> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = float(i % 7) / 6.0f;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(profile.size())),
                   profile.data());
    return out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, px.data()) &&
           out->close();
}

}  // namespace velmora_test
