// A read that may be stopped goes by bands of rows: it gives the pixels of
// the read in one go, for every layout the reader takes, and gives up once
// told to stop.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/image_file.h"
#include "support/temp_dir.h"

namespace velmora_driver {
namespace {

struct Layout {
    const char* name;
    const char* extension;
    int channels;
    OIIO::TypeDesc type;
    int tile_height;  // 0: scanlines
    // The data window against the display window of 40 x 700 at the origin.
    int x, y, width, height;
};

// Taller than a band, in heights that are no multiple of it: bands of whole
// tiles, partial last bands, half samples widened in place, overscan read
// through the reader's own buffer, data that leaves part of the picture
// transparent.
const Layout kLayouts[] = {
    {"float rgba scanlines", ".exr", 4, OIIO::TypeDesc::FLOAT, 0, 0, 0, 40, 700},
    {"half rgba in place", ".exr", 4, OIIO::TypeDesc::HALF, 0, 0, 0, 40, 700},
    {"half rgb tiles of 48 rows", ".exr", 3, OIIO::TypeDesc::HALF, 48, 0, 0, 40, 700},
    {"float rgba tiles, overscan", ".exr", 4, OIIO::TypeDesc::FLOAT, 32, -5, -30, 50, 777},
    {"half grey-alpha scanlines, overscan", ".exr", 2, OIIO::TypeDesc::HALF, 0, -3, -11, 47, 735},
    {"float rgb inside the picture", ".exr", 3, OIIO::TypeDesc::FLOAT, 0, 4, 30, 30, 600},
    {"8-bit grey", ".png", 1, OIIO::TypeDesc::UINT8, 0, 0, 0, 40, 700},
    {"16-bit rgba", ".png", 4, OIIO::TypeDesc::UINT16, 0, 0, 0, 40, 700},
    {"8-bit rgb tiff", ".tif", 3, OIIO::TypeDesc::UINT8, 0, 0, 0, 40, 700},
};

void WriteLayout(const std::string& path, const Layout& l, std::mt19937& random) {
    OIIO::ImageSpec spec(l.width, l.height, l.channels, l.type);
    spec.x = l.x;
    spec.y = l.y;
    spec.full_x = spec.full_y = 0;
    spec.full_width = 40;
    spec.full_height = 700;
    if (l.tile_height) {
        spec.tile_width = 16;
        spec.tile_height = l.tile_height;
    }
    std::vector<float> px(size_t(l.width) * size_t(l.height) * size_t(l.channels));
    for (float& v : px) v = std::uniform_real_distribution<float>(0, 1)(random);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    ASSERT_TRUE(out->close());
}

TEST(ReadStop, ABandedReadGivesThePixelsOfAWholeOneAndAStopEndsIt) {
    velmora_test::TempDir dir;
    std::mt19937 random(5);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir.path() + "/" + std::to_string(&l - kLayouts) + l.extension;
        WriteLayout(path, l, random);
        ImageInfo whole_info, banded_info;
        const Image whole = ReadImage(path, &whole_info);
        const std::atomic<bool> go_on{false}, stop{true};
        const Image banded = ReadImage(path, &banded_info, &go_on);
        ASSERT_EQ(banded.width, 40);
        ASSERT_EQ(banded.height, 700);
        ASSERT_EQ(whole.pixels.size(), banded.pixels.size());
        EXPECT_EQ(std::memcmp(whole.pixels.data(), banded.pixels.data(),
                              whole.pixels.size() * sizeof whole.pixels[0]),
                  0);
        EXPECT_EQ(whole.from_8bit, banded.from_8bit);
        EXPECT_EQ(whole_info.channels, banded_info.channels);
        EXPECT_EQ(whole_info.bits_per_sample, banded_info.bits_per_sample);
        EXPECT_THROW(ReadImage(path, nullptr, &stop), ReadStopped);
    }
}

}  // namespace
}  // namespace velmora_driver
