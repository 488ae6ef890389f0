/*
 * Picks the extra line of command-line advice by looking at how the effect's message begins.
 */
#include "effect_messages.h"

namespace velmora_cli {

namespace {

// The start of the effect's rasterization warning.
constexpr const char kRasterizationWarning[] = "Warning: continuous rasterization is not set";

}  // namespace

std::string AdviceAfter(const std::string& shown) {
    // Searching backwards from position 0 can match only there, so this is a prefix test; text
    // after the prefix may vary.
    if (shown.rfind(kRasterizationWarning, 0) == 0)
        return "the layer is uncollapsed because --uncollapsed (or --foreground-uncollapsed) "
               "asked for it; without it the command collapses its layers and the warning does "
               "not come, or silence it for good with `velmora click \"Silence Warnings\"`";
    return "";
}

}  // namespace velmora_cli
