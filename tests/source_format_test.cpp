// The tree's C++ sources are laid out as .clang-format says: clang-format 14,
// the version its options were chosen with (another lays some lines out
// otherwise), changes nothing in src/, standalone/, tests/, bench/ and fuzz/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/needs.h"
#include "support/temp_dir.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// Set by the build as a macro, so the test finds the tree whatever directory it runs in.
const fs::path kSource = VELMORA_SOURCE_DIR;

// Extensions are compared exactly, case included. A folder missing from the tree makes the
// iterator throw, so it cannot drop out of the check unnoticed.
std::vector<std::string> CppSources() {
    const std::set<std::string> extensions = {".c", ".cc", ".cpp", ".h", ".hpp"};
    std::vector<std::string> files;
    for (const char* folder : {"src", "standalone", "tests", "bench", "fuzz"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
            if (entry.is_regular_file() && extensions.count(entry.path().extension().string()))
                files.push_back(entry.path().string());
    // Directory iteration has no fixed order; sorting gives the same command line on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Takes the arguments by value because the program's name is put in front of them; the caller's
// vector stays as it was.
RunResult ClangFormat(std::vector<std::string> args, const TempDir& dir) {
    args.insert(args.begin(), "clang-format-14");
    ChildProcess run(args, EnvironmentWith({}), dir.path() + "/out", dir.path() + "/err");
    return run.Wait();
}

// The files clang-format names in its complaints, each once.
std::set<std::string> FilesComplainedOf(const std::string& complaints) {
    std::set<std::string> files;
    std::istringstream lines(complaints);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(": error: ");
        const size_t colon = line.find(':');
        if (at != std::string::npos && colon < at) files.insert(line.substr(0, colon));
    }
    return files;
}

TEST(SourceFormat, ClangFormatChangesNothing) {
    TempDir dir;
    VELMORA_NEEDS(ClangFormat({"--version"}, dir).code == 0,
                  "clang-format-14 is not installed (scripts/install-deps.sh installs it)");
    const std::vector<std::string> files = CppSources();
    ASSERT_FALSE(files.empty()) << "no C++ sources under " << kSource;
    // A dry run leaves the sources untouched. -Werror turns each complaint into an error, which
    // gives the failing exit code and the ": error: " text that FilesComplainedOf looks for.
    std::vector<std::string> args = {"--dry-run", "-Werror",
                                     "--style=file:" + (kSource / ".clang-format").string()};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult r = ClangFormat(args, dir);
    std::string named;
    for (const std::string& file : FilesComplainedOf(r.err)) named += "\n  " + file;
    // The list of files is given whole, while the complaints behind it are cut to 4000 characters.
    EXPECT_EQ(r.code, 0) << "clang-format-14 -i would change these files:" << named << "\n"
                         << r.err.substr(0, 4000);
}

}  // namespace
}  // namespace velmora_test
