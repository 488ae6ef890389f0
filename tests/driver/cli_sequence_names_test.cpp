// Output patterns whose names would not sort in frame order are said to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sequence.h"

namespace velmora_cli {

using namespace velmora_driver;
namespace {

// Names go wrong when a longer number starts with a smaller digit: "10" sorts before "9" because
// '1' is less than '9'. The warning names such a pair and suggests a padding as wide as the
// longest frame number, so 50 and 120 turn @@ into @@@.
TEST(SequenceNames, APatternNarrowerThanTheFramesIsSaidNotToSort) {
    const struct {
        const char* pattern;
        std::vector<long> frames;
        const char* warning;  // empty: the names sort
    } cases[] = {
        {"o.#.exr",
         {1, 2, 9, 10},
         "the output's names will not sort in frame order (o.10.exr comes before o.9.exr): "
         "o.#.exr pads frame numbers to 1 digit and frame 10 has 2; o.##.exr pads them all to 2"},
        {"o.%d.exr",
         {99, 100},
         "the output's names will not sort in frame order (o.100.exr comes before o.99.exr): "
         "o.%d.exr pads frame numbers to 1 digit and frame 100 has 3; o.%03d.exr pads them all "
         "to 3"},
        {"o.@@.exr",
         {50, 120},
         "the output's names will not sort in frame order (o.120.exr comes before o.50.exr): "
         "o.@@.exr pads frame numbers to 2 digits and frame 120 has 3; o.@@@.exr pads them all to 3"},
        {"o.####.exr", {1, 10, 9999}, ""},
        {"o.#.exr", {1, 10}, ""},  // o.1.exr sorts before o.10.exr
        {"o.#.exr", {10, 11, 12}, ""},
        {"still.exr", {0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The whole text is compared, so a change of wording in the driver has to be made in the
        // table too; an empty result means there is nothing to warn of.
        EXPECT_EQ(FramePattern(c.pattern).UnsortedNames(c.frames), c.warning);
    }
}

}  // namespace
}  // namespace velmora_cli
