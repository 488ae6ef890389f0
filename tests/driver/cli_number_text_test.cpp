// Numbers as text both ways, as the front ends share them: the driver's
// whole-number rule (the command line's numbers and the page's query
// numbers), and the text a value is given back as (--set, "Copy command").
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "driver/number_ranges.h"
#include "driver/number_text.h"

namespace velmora_test {
namespace {

TEST(NumberText, ReadsBackAsTheSameDoubleAndKeepsMinusZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},     {-100, "-100"},  {2000, "2000"},
        {0.0, "0"},   {-0.0, "-0"},    {0.1, "0.1"},
        {1.5, "1.5"}, {1e20, "1e+20"}, {0.1 + 0.2, "0.30000000000000004"},
        {2.2, "2.2"},
    };
    for (const auto& c : cases) {
        const std::string text = velmora_driver::NumberText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
}

TEST(WholeIn, TakesASignAndDigitsInsideTheRangeAndNothingElse) {
    const velmora_driver::WholeRange range{1, 64};
    const struct {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"1", 1},    {"64", 64},  {"+2", 2},   {"007", 7},
        {"0", {}},   {"65", {}},  {"-1", {}},  {"", {}},
        {"+", {}},   {" 2", {}},  {"2 ", {}},  {"2x", {}},
        {"0x2", {}}, {"2e1", {}}, {"2.0", {}}, {"1000000000000000002", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora_driver::WholeIn(c.text, range), c.value) << c.text;
    // The command line's refusal is the same rule, worded for its option.
    EXPECT_EQ(velmora_driver::ParseWhole("--downsample", "+2", range), 2);
    EXPECT_THROW(velmora_driver::ParseWhole("--downsample", "0x2", range), std::exception);
}

}  // namespace
}  // namespace velmora_test
