// The README's examples run as written from the top of a clone after the two
// commands: the block is read from the README itself and run by the shell in a
// folder laid out as a clone is (build/ and examples/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The README's block of velmora examples: the shell block that puts velmora
// on the PATH.
std::string ExampleBlock() {
    const std::string readme = ReadText(std::string(VELMORA_SOURCE_DIR) + "/README.md");
    const size_t start = readme.find("```sh\nexport PATH=");
    if (start == std::string::npos) return "";
    const size_t body = start + 6;
    const size_t end = readme.find("```\n", body);
    return end == std::string::npos ? "" : readme.substr(body, end - body);
}

TEST(CliReadmeTest, TheExamplesRunAsWrittenInAFreshClone) {
    const std::string block = ExampleBlock();
    ASSERT_NE(block, "") << "no example block in README.md";
    TempDir dir;
    const std::string clone = dir.path() + "/clone";
    fs::create_directory(clone);
    fs::create_directory_symlink(VELMORA_BINARY_DIR, clone + "/build");
    fs::create_directory_symlink(std::string(VELMORA_SOURCE_DIR) + "/examples",
                                 clone + "/examples");
    const RunResult r =
        RunProgram("bash", {"-c", "set -e\ncd '" + clone + "'\n" + block}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* made : {"final.png", "sheet.png", "wrap.0001.exr", "wrap.0004.exr",
                             "look.json", "look.png"}) {
        SCOPED_TRACE(made);
        EXPECT_TRUE(fs::is_regular_file(clone + "/out/" + made));
    }
    EXPECT_TRUE(ReadPixels(clone + "/out/sheet.png").Valid());
}

}  // namespace
}  // namespace velmora_test
