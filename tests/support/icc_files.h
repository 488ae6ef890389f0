// Image files that carry a given colour profile (ICC), built around small
// files the image library writes, each holding the profile as its format
// stores one. For tests and fuzz targets that link OpenImageIO.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

namespace velmora_test {

using Octets = std::vector<unsigned char>;

// A `side` x `side` grey RGB picture in the format `name` picks, as the
// image library writes it, with `profile` as its ICCProfile attribute when
// one is given; empty when it could not be written.
inline Octets SmallPicture(const std::string& name, int side, const Octets& profile = {}) {
    Octets file;
    OIIO::Filesystem::IOVecOutput proxy(file);
    auto out = OIIO::ImageOutput::create(name, &proxy);
    if (!out) return {};
    OIIO::ImageSpec spec(side, side, 3, OIIO::TypeDesc::UINT8);
    if (!profile.empty())
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(profile.size())),
                       profile.data());
    const Octets px(size_t(side) * size_t(side) * 3, 100);
    if (!out->open(name, spec) || !out->write_image(OIIO::TypeDesc::UINT8, px.data()) ||
        !out->close())
        return {};
    return file;
}

inline void PutBe32(Octets& to, uint64_t v) {
    for (int s = 24; s >= 0; s -= 8) to.push_back(static_cast<unsigned char>(v >> s));
}

// `jpeg` with `profile` split into APP2 segments of `size` bytes (1 to
// 65519) after its start marker, numbered as the segments of one profile.
inline Octets JpegWithIccProfile(const Octets& jpeg, const Octets& profile, size_t size) {
    const size_t pieces = std::max<size_t>(1, (profile.size() + size - 1) / size);
    Octets file(jpeg.begin(), jpeg.begin() + 2);
    for (size_t p = 0; p < pieces; ++p) {
        const size_t begin = p * size, end = std::min(profile.size(), begin + size);
        const size_t length = 2 + 14 + (end - begin);
        file.insert(file.end(), {0xFF, 0xE2, static_cast<unsigned char>(length >> 8),
                                 static_cast<unsigned char>(length)});
        const char tag[] = "ICC_PROFILE";
        file.insert(file.end(), tag, tag + sizeof tag);
        file.push_back(static_cast<unsigned char>(p + 1));
        file.push_back(static_cast<unsigned char>(pieces));
        file.insert(file.end(), profile.begin() + long(begin), profile.begin() + long(end));
    }
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

// A 4x4 RGB Photoshop file whose only image resource (1039) is `profile`.
inline Octets PsdWithIccProfile(const Octets& profile) {
    Octets file{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    PutBe32(file, 4);                       // height
    PutBe32(file, 4);                       // width
    file.insert(file.end(), {0, 8, 0, 3});  // 8 bits, RGB
    PutBe32(file, 0);                       // no colour mode data
    PutBe32(file, 4 + 2 + 2 + 4 + profile.size() + profile.size() % 2);
    file.insert(file.end(), {'8', 'B', 'I', 'M', 1039 >> 8, 1039 & 0xFF, 0, 0});
    PutBe32(file, profile.size());
    file.insert(file.end(), profile.begin(), profile.end());
    if (profile.size() % 2) file.push_back(0);
    PutBe32(file, 0);                 // no layers
    file.insert(file.end(), {0, 0});  // raw pixels
    file.insert(file.end(), 3 * 4 * 4, 100);
    return file;
}

// `jp2` (a JPEG 2000 file as the image library writes one: its header box
// holding an image header and one colour specification) with the colour
// specification replaced by `profile` (method 2).
inline Octets Jp2WithIccProfile(const Octets& jp2, const Octets& profile) {
    auto be32 = [&](size_t at) {
        return uint64_t(jp2[at]) << 24 | uint64_t(jp2[at + 1]) << 16 | uint64_t(jp2[at + 2]) << 8 |
               jp2[at + 3];
    };
    Octets file;
    for (size_t at = 0; at + 8 <= jp2.size();) {
        const size_t length = size_t(be32(at));
        if (length < 8 || at + length > jp2.size()) return {};
        if (std::equal(jp2.begin() + long(at) + 4, jp2.begin() + long(at) + 8, "jp2h")) {
            Octets inside;
            for (size_t in = at + 8; in + 8 <= at + length;) {
                const size_t inner = size_t(be32(in));
                if (inner < 8 || in + inner > at + length) return {};
                if (std::equal(jp2.begin() + long(in) + 4, jp2.begin() + long(in) + 8, "colr")) {
                    PutBe32(inside, 8 + 3 + profile.size());
                    inside.insert(inside.end(), {'c', 'o', 'l', 'r', 2, 0, 0});
                    inside.insert(inside.end(), profile.begin(), profile.end());
                } else {
                    inside.insert(inside.end(), jp2.begin() + long(in),
                                  jp2.begin() + long(in + inner));
                }
                in += inner;
            }
            PutBe32(file, 8 + inside.size());
            file.insert(file.end(), {'j', 'p', '2', 'h'});
            file.insert(file.end(), inside.begin(), inside.end());
        } else {
            file.insert(file.end(), jp2.begin() + long(at), jp2.begin() + long(at + length));
        }
        at += length;
    }
    return file;
}

}  // namespace velmora_test
