// velmora bench --json: one JSON object whatever the figures are.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/json_output.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

using Json = nlohmann::ordered_json;

const std::vector<std::string> kKeys = {"width",  "height",    "depth",    "threads",
                                        "frames", "median_ms", "min_ms",   "megapixels_per_second",
                                        "passes", "pass_ms",   "floor_ms", "ratio"};

std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(CliBenchTest, JsonIsOneObjectOfTheFigures) {
    TempDir dir;
    const RunResult r = RunVelmora(
        {"bench", "--size", "16x8", "--frames", "2", "--depth", "8", "--json"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
    const Json figures = Json::parse(r.out);
    EXPECT_EQ(Keys(figures), kKeys);
    EXPECT_EQ(figures["width"], 16);
    EXPECT_EQ(figures["height"], 8);
    EXPECT_EQ(figures["depth"], 8);
    EXPECT_EQ(figures["frames"], 2);
    EXPECT_GT(figures["passes"].get<long>(), 0);
    EXPECT_GT(figures["median_ms"].get<double>(), 0.0);
    EXPECT_LE(figures["min_ms"].get<double>(), figures["median_ms"].get<double>());
}

// A figure that is not a number (a frame faster than the clock, a floor of
// zero) is null, never nan or inf, which no JSON reader takes.
TEST(CliBenchTest, FiguresThatAreNotFiniteAreNull) {
    velmora_driver::BenchFigures f;
    f.width = 1;
    f.height = 1;
    f.median_ms = 0;
    f.megapixels_per_second = std::numeric_limits<double>::infinity();
    f.ratio = std::nan("");
    f.floor_ms = -std::numeric_limits<double>::infinity();
    f.pass_ms = 0.012345;
    const std::string text = velmora_driver::BenchJson(f);
    const Json figures = Json::parse(text);
    EXPECT_EQ(Keys(figures), kKeys);
    EXPECT_TRUE(figures["megapixels_per_second"].is_null()) << text;
    EXPECT_TRUE(figures["ratio"].is_null()) << text;
    EXPECT_TRUE(figures["floor_ms"].is_null()) << text;
    EXPECT_EQ(figures["median_ms"], 0.0);
    EXPECT_EQ(figures["pass_ms"], 0.0123);  // to a tenth of a microsecond
}

}  // namespace
}  // namespace velmora_test
