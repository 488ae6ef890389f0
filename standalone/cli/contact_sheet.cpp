/*
 * Builds one image out of equally sized panels, each marked with a text label drawn from a
 * built-in bitmap font. MakeContactSheet first flattens transparency over a checkerboard, then
 * picks a layout and panel size within the width limit, averages the panels down if they must
 * shrink, and chooses a label scale from the final size. Only then does it allocate the sheet,
 * copy the panels in and draw the labels on top. The order matters: averaging expects opaque
 * pixels, and the label scale depends on the shrunken size. Label measuring and drawing share the
 * same metrics, so layout and drawn boxes agree.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "driver/parallel_range.h"

namespace velmora_cli {

using namespace velmora_driver;

namespace {

// 5x7 glyphs with one row below the baseline for descenders, one byte per
// row from the top, bit 4 the leftmost column.
constexpr int kRows = 8;
struct Glyph {
    char c;
    // Aggregate initialisation zeroes the rows an entry leaves out, so a glyph without a descender
    // can list seven values and still have a blank eighth row.
    uint8_t rows[kRows];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};
constexpr Glyph kUnknown = {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}};

// A linear search, with a question mark for characters the font lacks. An unknown character
// therefore still takes one cell, and the widths computed from the text length stay right.
const Glyph& GlyphFor(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return g;
    return kUnknown;
}

constexpr int kAdvance = 6;  // 5 columns and a gap
constexpr int kPad = 2;      // box margin around the text, in font pixels

// Clips to the image, so callers may draw partly or wholly outside it without checking. The pixel
// is overwritten as an opaque grey, not blended.
void Put(Image& image, int x, int y, float value) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    image.At(x, y) = PF_PixelFloat{1.0f, value, value, value};
}

}  // namespace

// The gap after the last character is dropped and the padding counts on both sides: ten characters
// at scale 1 take 10 * 6 - 1 + 4 = 63 pixels. Empty text still gives 3, so the result can be a
// divisor.
int LabelWidth(const std::string& text, int scale) {
    return (int(text.size()) * kAdvance - 1 + 2 * kPad) * scale;
}

int LabelHeight(int scale) { return (kRows + 2 * kPad) * scale; }

void DrawLabel(Image& image, int x, int y, const std::string& text, int scale) {
    const int w = LabelWidth(text, scale), h = LabelHeight(scale);
    // The black box comes first, since it would erase glyphs drawn before it. It keeps the white
    // text readable over bright panels.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) Put(image, x + i, y + j, 0.0f);
    for (size_t k = 0; k < text.size(); ++k) {
        const Glyph& g = GlyphFor(text[k]);
        const int gx = x + (kPad + int(k) * kAdvance) * scale, gy = y + kPad * scale;
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < 5; ++col)
                if (g.rows[row] & (0x10 >> col))
                    for (int j = 0; j < scale; ++j)
                        for (int i = 0; i < scale; ++i)
                            Put(image, gx + col * scale + i, gy + row * scale + j, 1.0f);
    }
}

namespace {

// Neutral greys, as viewers draw transparency.
constexpr float kCheckerDark = 0.4f, kCheckerLight = 0.6f;
// Behind the labels of panels too flat to carry them.
constexpr float kBandGrey = 0.18f;

// Colour is treated as straight, not premultiplied: red 1.0 at alpha 0.25 on a dark square becomes
// 0.25 + 0.4 * 0.75 = 0.55.
void FlattenOverChecker(Image& panel) {
    // Squares follow the panel's height, 54 pixels at 1080 rows, so the pattern keeps its
    // proportions when the panel is shrunk afterwards. Small panels get at least 8 pixels.
    const int square = std::max(8, panel.height / 20);
    ParallelRange(0, size_t(panel.height), 16, [&](size_t begin, size_t end) {
        for (int y = int(begin); y < int(end); ++y)
            for (int x = 0; x < panel.width; ++x) {
                PF_PixelFloat& p = panel.At(x, y);
                if (p.alpha >= 1.0f) continue;
                // A negative alpha counts as fully transparent; otherwise the background's weight
                // would exceed 1.
                const float a = std::max(0.0f, p.alpha);
                const float k = ((x / square + y / square) % 2) ? kCheckerLight : kCheckerDark;
                p = PF_PixelFloat{1.0f, p.red * a + k * (1 - a), p.green * a + k * (1 - a),
                                  p.blue * a + k * (1 - a)};
            }
    });
}

// Each pixel of the result the average of the source pixels it covers.
Image ScaleDown(const Image& source, int width, int height) {
    Image out(width, height);
    ParallelRange(0, size_t(height), 4, [&](size_t begin, size_t end) {
        for (int y = int(begin); y < int(end); ++y) {
            // Each range ends where the next begins, so no source row is skipped or counted twice:
            // 5 rows into 2 gives rows 0-1 and 2-4. The product is taken in 64 bits because it
            // could overflow an int.
            const int y0 = int(int64_t(y) * source.height / height);
            // At least one source row is read, so the divisor below cannot be zero.
            const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * source.height / height));
            for (int x = 0; x < width; ++x) {
                const int x0 = int(int64_t(x) * source.width / width);
                const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * source.width / width));
                // Plain averaging of colour without alpha weights suits panels already flattened;
                // transparent pixels would otherwise bleed their hidden colour into the result.
                double sum[4] = {0, 0, 0, 0};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) {
                        const PF_PixelFloat& p = source.At(sx, sy);
                        sum[0] += p.alpha, sum[1] += p.red, sum[2] += p.green, sum[3] += p.blue;
                    }
                const double n = double(y1 - y0) * (x1 - x0);
                out.At(x, y) = PF_PixelFloat{float(sum[0] / n), float(sum[1] / n), float(sum[2] / n),
                                             float(sum[3] / n)};
            }
        }
    });
    return out;
}

}  // namespace

// Takes the panels by value because it flattens and shrinks them in place; a caller done with its
// images can move them in.
Image MakeContactSheet(std::vector<Image> panels, const std::vector<std::string>& labels,
                       int max_width) {
    if (panels.empty()) throw std::invalid_argument("contact sheet without panels");
    for (const Image& p : panels)
        if (p.width != panels.front().width || p.height != panels.front().height)
            throw std::invalid_argument("contact sheet panels differ in size");
    for (Image& p : panels) FlattenOverChecker(p);
    const int count = int(panels.size());
    const int source_w = panels.front().width, source_h = panels.front().height;
    // The panels' size when `columns` of them share the sheet's width.
    auto fitted = [&](int columns) {
        // A limit of zero or less means full size. Panels are never enlarged: three of 1920x1080
        // under a limit of 3840 become 1280x720, while two keep their size.
        if (max_width <= 0 || int64_t(source_w) * columns <= max_width)
            return std::pair<int, int>(source_w, source_h);
        const int w = std::max(1, max_width / columns);
        return std::pair<int, int>(w, std::max(1, int(int64_t(source_h) * w / source_w)));
    };
    // Side by side, unless that flattens a wide frame (a strip, a scan line)
    // further than one panel per row does.
    int columns = count;
    // One column is chosen only if it really makes the panels taller. On a tie, as with a single
    // panel, the side-by-side layout stays.
    if (fitted(count).second < kMinLabelledHeight && fitted(1).second > fitted(count).second)
        columns = 1;
    const auto [w, h] = fitted(columns);
    // Comparing widths is enough: whenever the fitted width equals the source's, the height does
    // too.
    if (w != source_w)
        for (Image& p : panels) p = ScaleDown(p, w, h);

    // One size for every label: the largest that lets the longest one fill at
    // most 60% of a panel's width (and a fifth of its height).
    size_t longest = 1;
    for (const std::string& l : labels) longest = std::max(longest, l.size());
    // Starting from a length of 1 covers missing or empty labels. The floor of 1 keeps text
    // visible on narrow panels, where long labels are cut when drawn.
    const int by_width = std::max(1, int(w * 0.6) / LabelWidth(std::string(longest, ' '), 1));
    // For 1280x720 panels and a longest label of ten characters, width allows 768 / 63 = 12 and
    // height 144 / 12 = 12, so the cap of 8 decides.
    int scale = std::max(1, std::min({8, by_width, h / 5 / LabelHeight(1)}));
    // A panel too flat for a label over it gets a band of its own above it.
    int band = 0;
    if (h < kMinLabelledHeight) {
        scale = std::min(2, by_width);
        // Room for the label plus a margin of two font pixels above and below: at scale 2 that is
        // 24 + 8 = 32 rows.
        band = LabelHeight(scale) + 4 * scale;
    }
    const int margin = scale * 2;

    // Rounds up, though columns is either count or 1 here, so the grid has no empty cells.
    const int rows = (count + columns - 1) / columns, cell_h = band + h;
    Image sheet(w * columns, rows * cell_h);
    for (int y = 0; y < sheet.height; ++y)
        if (y % cell_h < band)
            for (int x = 0; x < sheet.width; ++x)
                sheet.At(x, y) = PF_PixelFloat{1.0f, kBandGrey, kBandGrey, kBandGrey};
    for (int n = 0; n < count; ++n) {
        const int x0 = (n % columns) * w, y0 = (n / columns) * cell_h;
        // Copies a whole row at once, which relies on a row's pixels lying next to each other in
        // memory. The panel starts below its band, if there is one.
        for (int y = 0; y < h; ++y) std::copy_n(&panels[n].At(0, y), w, &sheet.At(x0, y0 + band + y));
        // Panels beyond the end of the label list stay unlabelled. Surplus labels are not drawn,
        // yet their length still counted towards the scale.
        if (size_t(n) < labels.size())
            // Keep each label inside its own panel.
            DrawLabel(sheet, x0 + margin, y0 + margin,
                      labels[n].substr(0, size_t(std::max(1, (w - 2 * margin) / (kAdvance * scale)))),
                      scale);
    }
    return sheet;
}

}  // namespace velmora_cli
