// The contact sheet's layout: panels that stay legible whatever the frame's shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contact_sheet.h"

namespace velmora_cli {
namespace {

// PF_PixelFloat lists alpha first, so each panel is opaque with red 0.5, green 0.25 and a blue of
// n / count that tells which panel it is. None of its pixels is white, so white in a sheet comes
// from the labels.
std::vector<Image> Panels(int count, int width, int height) {
    std::vector<Image> panels;
    for (int n = 0; n < count; ++n) {
        Image p(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.At(x, y) = PF_PixelFloat{1.0f, 0.5f, 0.25f, float(n) / count};
        panels.push_back(std::move(p));
    }
    return panels;
}

// Counts exact white in the half-open rectangle from (x0, y0) up to but not including (x1, y1); a
// blended pixel does not count.
int WhitePixels(const Image& sheet, int x0, int y0, int x1, int y1) {
    int white = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const PF_PixelFloat& p = sheet.At(x, y);
            white += p.red == 1.0f && p.green == 1.0f && p.blue == 1.0f;
        }
    return white;
}

TEST(ContactSheet, AStripFrameGetsPanelsOfItsOwnRowWithTheirLabelsAbove) {
    const std::vector<std::string> labels = {"Background",    "Wrap Matte",      "Wrap Solo",
                                             "Wrap on Black", "Final Composite", "Composition"};
    const Image sheet = MakeContactSheet(Panels(6, 7001, 13), labels, 3840);
    ASSERT_EQ(sheet.width, 3840);
    // One panel per row, each 3840x7 under a band that carries its label.
    const int panel_h = 13 * 3840 / 7001;
    // Rows must be equally tall, or the cell_h offsets below would drift from the panels.
    ASSERT_EQ(sheet.height % 6, 0);
    const int cell_h = sheet.height / 6, band = cell_h - panel_h;
    ASSERT_GE(band, LabelHeight(2));
    for (int n = 0; n < 6; ++n) {
        EXPECT_GT(WhitePixels(sheet, 0, n * cell_h, sheet.width, n * cell_h + band), 50) << labels[n];
        // The picture itself, untouched by its label, below the band.
        const PF_PixelFloat& p = sheet.At(sheet.width - 1, n * cell_h + band + panel_h - 1);
        // The bottom right pixel of row n; the third panel, n = 2, must show 2/6 there, which also
        // proves the order.
        EXPECT_FLOAT_EQ(p.blue, float(n) / 6) << labels[n];
    }
}

TEST(ContactSheet, FramesOfUsualShapeSitSideBySideLabelledOverThePicture) {
    const Image sheet = MakeContactSheet(Panels(3, 320, 180), {"A", "B", "C"}, 3840);
    // Three 320-pixel panels need 960, well under 3840, so they keep their size.
    EXPECT_EQ(sheet.width, 960);
    EXPECT_EQ(sheet.height, 180);
    for (int n = 0; n < 3; ++n) EXPECT_GT(WhitePixels(sheet, n * 320, 0, n * 320 + 160, 60), 10);
}

}  // namespace
}  // namespace velmora_cli
