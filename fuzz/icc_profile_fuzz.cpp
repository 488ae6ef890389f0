// Colour profiles in the image files the command reads. The first byte picks
// where the rest goes: a profile of any content split over a JPEG's APP2
// segments (the next two bytes give their size), in a PNG's iCCP chunk, in
// a TIFF's profile tag, a Photoshop file's resource or a JPEG 2000 file's
// colour specification, or a whole file of any content named as one of
// those (JPEGs with their other segments the image library decodes, such
// as Photoshop's IPTC blocks). Reading the file must give an image or the
// driver's DriverError; the
// profile the check finds must be the one put there (a PNG's as far as its
// header declares); and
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

#include "driver/driver_error.h"
#include "driver/icc_profile.h"
#include "driver/image_file.h"
#include "scratch_dir.h"
#include "support/icc_files.h"

namespace {

using Bytes = velmora_test::Octets;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "icc_profile_fuzz: %s\n", what);
    std::abort();
}

// The profile compressed in an iCCP chunk after the header chunk.
Bytes PngWith(const Bytes& profile) {
    static const Bytes kPng = velmora_test::SmallPicture("t.png", 8);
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
    velmora_test::PutBe32(file, uint32_t(chunk.size() - 4));
    file.insert(file.end(), chunk.begin(), chunk.end());
    velmora_test::PutBe32(file, uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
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
        void* map =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    const int kind = data[0] % 10;
    const size_t segment =
        std::max<size_t>(1, std::min<size_t>(65519, size_t(data[1]) << 8 | data[2]));
    const Bytes rest(data + 3, data + size);
    static const char* const kNames[] = {"/in.jpg", "/in.png", "/in.tif", "/in.psd", "/in.jp2"};
    const std::string path = dir + kNames[kind % 5];

    static const Bytes kJpeg = velmora_test::SmallPicture("t.jpg", 8);
    // The image library's JPEG 2000 writer leaves out the code stream of
    // pictures smaller than this.
    static const Bytes kJp2 = velmora_test::SmallPicture("t.jp2", 32);
    Check(!kJpeg.empty() && !kJp2.empty(), "templates not written");
    Bytes file;
    switch (kind) {
    case 0:  // at most 255 segments, as the numbering counts
        file = velmora_test::JpegWithIccProfile(kJpeg, rest,
                                                std::max(segment, (rest.size() + 254) / 255));
        break;
    case 1: file = PngWith(rest); break;
    case 2:
        if (!rest.empty()) file = velmora_test::SmallPicture("t.tif", 8, rest);
        break;
    case 3: file = velmora_test::PsdWithIccProfile(rest); break;
    case 4: file = velmora_test::Jp2WithIccProfile(kJp2, rest); break;
    default: file = rest;
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }

    std::string fault;
    const std::vector<Bytes> found = velmora_driver::EmbeddedIccProfiles(path, &fault);
    if (kind <= 4 && kind != 1 && !rest.empty()) {
        Check(fault.empty() && found.size() == 1 && found[0] == rest,
              "the profile found is not the one put in");
    }
    // libpng keeps as much of the chunk as the profile's header declares.
    if (kind == 1 && !found.empty())
        Check(found[0].size() <= rest.size() &&
                  std::equal(found[0].begin(), found[0].end(), rest.begin()),
              "the PNG's profile is another");
    for (const Bytes& profile : found) {
        if (!velmora_driver::IccProfileFault(profile.data(), profile.size()).empty()) continue;
        OIIO::ImageSpec spec;
        std::string error;
        // Past its declared size (padding) the decoder reads nothing: it
        // refuses a profile whose size differs, so the declared part is
        // decoded.
        const size_t declared = size_t(profile[0]) << 24 | size_t(profile[1]) << 16 |
                                size_t(profile[2]) << 8 | profile[3];
        const GuardedCopy copy(Bytes(profile.begin(), profile.begin() + long(declared)));
        OIIO::decode_icc_profile(OIIO::cspan<uint8_t>(copy.data(), declared), spec, error);
    }
    try {
        const velmora_driver::Image image = velmora_driver::ReadImage(path);
        Check(image.width > 0 && image.height > 0, "an image without pixels");
    } catch (const velmora_driver::DriverError&) {
    }
    std::remove(path.c_str());
    return 0;
}
