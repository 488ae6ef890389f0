#include "effect_messages.h"

namespace velmora_cli {

namespace {

// The start of the effect's rasterization warning.
constexpr const char kRasterizationWarning[] = "Warning: continuous rasterization is not set";

}  // namespace

std::string AdviceAfter(const std::string& shown) {
    if (shown.rfind(kRasterizationWarning, 0) == 0)
        return "here: give --foreground-collapse (and --background-collapse with -b) to collapse "
               "the layers, or silence the warning for good with "
               "`velmora click \"Silence Warnings\"`";
    return "";
}

}  // namespace velmora_cli
