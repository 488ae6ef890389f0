// A contact sheet: several renders of one frame side by side, each with its
// name written in its top-left corner.
#pragma once

#include <string>
#include <vector>

#include "image_file.h"

namespace velmora_cli {

// Panels must share one size. Throws std::invalid_argument otherwise.
Image MakeContactSheet(const std::vector<Image>& panels, const std::vector<std::string>& labels);

// White text on an opaque black box whose top-left corner is (x, y); each
// font pixel becomes scale x scale pixels. Clipped to the image.
void DrawLabel(Image& image, int x, int y, const std::string& text, int scale);

// Width and height DrawLabel covers.
int LabelWidth(const std::string& text, int scale);
int LabelHeight(int scale);

}  // namespace velmora_cli
