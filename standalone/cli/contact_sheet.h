// A contact sheet: several renders of one frame side by side, each with its
// name written in its top-left corner. Panels with transparency are shown
// flattened over a neutral checkerboard, as a viewer shows them (left
// transparent they look washed out on a white page), and large frames are
// scaled down so that the sheet fits a screen.
#pragma once

#include <string>
#include <vector>

#include "driver/image_file.h"

namespace velmora_cli {

using namespace velmora_driver;

// The widest sheet by default: a 4K screen.
constexpr int kDefaultSheetWidth = 3840;

// Panels lower than this (after scaling) are labelled in a band above them
// rather than over them.
constexpr int kMinLabelledHeight = 48;

// Panels must share one size. Throws std::invalid_argument otherwise. With
// `max_width` above 0, panels are scaled down (an average of the pixels each
// covers) so that the sheet is at most that wide; 0 keeps them as they are.
Image MakeContactSheet(std::vector<Image> panels, const std::vector<std::string>& labels,
                       int max_width = kDefaultSheetWidth);

// White text on an opaque black box whose top-left corner is (x, y); each
// font pixel becomes scale x scale pixels. Clipped to the image.
void DrawLabel(Image& image, int x, int y, const std::string& text, int scale);

// Width and height DrawLabel covers.
int LabelWidth(const std::string& text, int scale);
int LabelHeight(int scale);

}  // namespace velmora_cli
