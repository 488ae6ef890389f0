// Colour profiles in the image files the command reads. The first byte picks
// where the rest goes: a profile of any content split over a JPEG's APP2
// segments (the next two bytes give their size), in a PNG's iCCP chunk, in
// a TIFF's profile tag, or a whole JPEG, PNG or TIFF file of any content.
// Reading the file must give an image or the command's CliError; the
// profile the check finds in a JPEG or TIFF must be the one put there; and
// a profile the check passes must decode in OpenImageIO without a read
// outside it (the sanitizers watch). A crash, an out-of-bounds access or a
// difference is a defect.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/tiffutils.h>
#include <zlib.h>

#include "driver/cli_error.h"
#include "driver/icc_profile.h"
#include "driver/image_file.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "icc_profile_fuzz: %s\n", what);
    std::abort();
}

// A small picture in the format `name` picks, as the image library writes
// it, with `profile` in it when one is given (TIFF stores it as it is).
Bytes Picture(const std::string& name, const Bytes& profile = {}) {
    std::vector<unsigned char> file;
    OIIO::Filesystem::IOVecOutput proxy(file);
    auto out = OIIO::ImageOutput::create(name, &proxy);
    Check(bool(out), "no writer");
    OIIO::ImageSpec spec(8, 8, 3, OIIO::TypeDesc::UINT8);
    if (!profile.empty())
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(profile.size())),
                       profile.data());
    const std::vector<unsigned char> px(8 * 8 * 3, 100);
    Check(out->open(name, spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()) &&
              out->close(),
          "template not written");
    return file;
}

void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// The profile in APP2 segments of `size` bytes each after the start marker.
Bytes JpegWith(const Bytes& profile, size_t size) {
    static const Bytes kJpeg = Picture("t.jpg");
    const size_t pieces = std::max<size_t>(1, (profile.size() + size - 1) / size);
    Bytes file(kJpeg.begin(), kJpeg.begin() + 2);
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
    file.insert(file.end(), kJpeg.begin() + 2, kJpeg.end());
    return file;
}

// The profile compressed in an iCCP chunk after the header chunk.
Bytes PngWith(const Bytes& profile) {
    static const Bytes kPng = Picture("t.png");
    uLongf packed_size = compressBound(uLong(profile.size()));
    Bytes chunk{'i', 'C', 'C', 'P', 'i', 'c', 'c', 0, 0};
    const size_t head = chunk.size();
    chunk.resize(head + packed_size);
    Check(compress2(chunk.data() + head, &packed_size, profile.data(), uLong(profile.size()), 6) ==
              Z_OK,
          "zlib");
    chunk.resize(head + packed_size);
    constexpr size_t kAfterHeader = 8 + 25;  // the signature and IHDR
    Bytes file(kPng.begin(), kPng.begin() + kAfterHeader);
    Put32(file, uint32_t(chunk.size() - 4));
    file.insert(file.end(), chunk.begin(), chunk.end());
    Put32(file, uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
    file.insert(file.end(), kPng.begin() + kAfterHeader, kPng.end());
    return file;
}

// The bytes at the end of pages followed by one that may not be read: the
// system's image library is not built with the sanitizers, so a read past
// the profile's end faults there.
class GuardedCopy {
public:
    explicit GuardedCopy(const Bytes& bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        length_ = (bytes.size() + page - 1) / page * page + page;
        void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Check(map != MAP_FAILED, "mmap");
        map_ = static_cast<unsigned char*>(map);
        Check(mprotect(map_ + length_ - page, page, PROT_NONE) == 0, "mprotect");
        data_ = map_ + length_ - page - bytes.size();
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    ~GuardedCopy() { munmap(map_, length_); }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    const unsigned char* data() const { return data_; }

private:
    unsigned char* map_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t length_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const std::string dir = velmora_fuzz::ScratchDir("icc-fuzz");
    const int kind = data[0] % 6;
    const size_t segment = std::max<size_t>(1, std::min<size_t>(65519, size_t(data[1]) << 8 | data[2]));
    const Bytes rest(data + 3, data + size);
    static const char* const kNames[] = {"/in.jpg", "/in.png", "/in.tif"};
    const std::string path = dir + kNames[kind % 3];

    Bytes file;
    if (kind == 0)
        file = JpegWith(rest, std::max(segment, (rest.size() + 254) / 255));
    else if (kind == 1)
        file = PngWith(rest);
    else if (kind == 2)
        file = rest.empty() ? Bytes{} : Picture("t.tif", rest);
    else
        file = rest;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }

    std::string fault;
    const std::vector<Bytes> found = velmora_driver::EmbeddedIccProfiles(path, &fault);
    if ((kind == 0 || kind == 2) && !rest.empty()) {
        Check(fault.empty() && found.size() == 1 && found[0] == rest,
              "the profile found is not the one put in");
    }
    // libpng keeps as much of the chunk as the profile's header declares.
    if (kind == 1 && !found.empty())
        Check(found[0].size() <= rest.size() && std::equal(found[0].begin(), found[0].end(), rest.begin()),
              "the PNG's profile is another");
    for (const Bytes& profile : found) {
        if (!velmora_driver::IccProfileFault(profile.data(), profile.size()).empty()) continue;
        OIIO::ImageSpec spec;
        std::string error;
        const GuardedCopy copy(profile);
        OIIO::decode_icc_profile(OIIO::cspan<uint8_t>(copy.data(), profile.size()), spec, error);
    }
    try {
        const velmora_driver::Image image = velmora_driver::ReadImage(path);
        Check(image.width > 0 && image.height > 0, "an image without pixels");
    } catch (const velmora_driver::CliError&) {
    }
    std::remove(path.c_str());
    return 0;
}
