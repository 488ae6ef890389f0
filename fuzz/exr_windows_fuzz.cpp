// EXR files of every window a compositor's tools write: a data window inside
// the display window, around it (overscan), across its edges, far from it,
// at negative origins, of any size from one pixel; 1 to 6 channels, half or
// float, scanlines or tiles, with random samples (NaN and infinities
// included). The half file and its float copy hold the same values, so the
// command must read both to the same pixels, bit for bit, or refuse both
// with its DriverError. A crash, an out-of-bounds access or a difference is a
// defect.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenImageIO/imageio.h>

#include "driver/driver_error.h"
#include "driver/image_file.h"
#include "scratch_dir.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "exr_windows_fuzz: %s\n", what);
    std::abort();
}

// An origin near the other window's, or anywhere at all.
int Origin(FuzzedDataProvider& data, int near) {
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0)
        return data.ConsumeIntegralInRange<int>(-1000000, 1000000);
    return near + data.ConsumeIntegralInRange<int>(-40, 40);
}

float Sample(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -1.0f;
    case 3: return 70000.0f;  // past half's range: infinite in the half file
    default: return data.ConsumeFloatingPointInRange<float>(0.0f, 1.5f);
    }
}

struct Read {
    bool ok = false;
    std::string why;
    velmora_driver::Image image{1, 1};
};

Read ReadBack(const std::string& path) {
    Read r;
    try {
        r.image = velmora_driver::ReadImage(path);
        r.ok = true;
    } catch (const velmora_driver::DriverError& e) {
        r.why = e.what();
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string dir = velmora_fuzz::ScratchDir("exr-windows-fuzz");
    FuzzedDataProvider data(bytes, size);
    const int channels = data.ConsumeIntegralInRange<int>(1, 6);
    const int display_x = Origin(data, 0), display_y = Origin(data, 0);
    const int display_w = data.ConsumeIntegralInRange<int>(1, 64);
    const int display_h = data.ConsumeIntegralInRange<int>(1, 64);
    const int data_x = Origin(data, display_x), data_y = Origin(data, display_y);
    const int data_w = data.ConsumeIntegralInRange<int>(1, 96);
    const int data_h = data.ConsumeIntegralInRange<int>(1, 96);
    const bool tiled = data.ConsumeBool();
    const int tile = 1 << data.ConsumeIntegralInRange<int>(0, 6);

    // A few samples repeated: short inputs still fill large windows.
    std::vector<float> palette(size_t(channels) * 3);
    for (float& v : palette) v = float(Imath::half(Sample(data)));
    const uint32_t seed = data.ConsumeIntegral<uint32_t>();
    std::vector<float> px(size_t(data_w) * size_t(data_h) * size_t(channels));
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t k = uint32_t(i / size_t(channels)) * 2654435761u ^ seed;
        px[i] = palette[size_t((k >> 13) % 3) * size_t(channels) + i % size_t(channels)];
    }

    Read reads[2];
    const OIIO::TypeDesc types[2] = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT};
    for (int t = 0; t < 2; ++t) {
        OIIO::ImageSpec spec(data_w, data_h, channels, types[t]);
        spec.x = data_x;
        spec.y = data_y;
        spec.full_x = display_x;
        spec.full_y = display_y;
        spec.full_width = display_w;
        spec.full_height = display_h;
        if (tiled) spec.tile_width = spec.tile_height = tile;
        const std::string path = dir + (t == 0 ? "/half.exr" : "/float.exr");
        auto out = OIIO::ImageOutput::create(path);
        Check(out && out->open(path, spec), "cannot write the file");
        Check(out->write_image(OIIO::TypeDesc::FLOAT, px.data()), "cannot write the pixels");
        Check(out->close(), "cannot close the file");
        reads[t] = ReadBack(path);
    }
    Check(reads[0].ok == reads[1].ok, "the half file and its float copy read differently");
    if (!reads[0].ok) return 0;
    const velmora_driver::Image& half = reads[0].image;
    const velmora_driver::Image& full = reads[1].image;
    Check(half.width == display_w && half.height == display_h, "not the display window");
    Check(full.width == half.width && full.height == half.height, "sizes differ");
    Check(std::memcmp(half.pixels.data(), full.pixels.data(),
                      half.pixels.size() * sizeof(PF_PixelFloat)) == 0,
          "the half file's pixels differ from its float copy's");
    return 0;
}
