// The floors of ARCHITECTURE.md hold in the includes: the effect (src/,
// resources/) includes nothing above it; the stand-in host only the effect's
// headers; the driver and the farm's library the host and the effect; a
// front end any of those and its own folder, never another front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VELMORA_SOURCE_DIR;

// Each folder's floor; every folder of standalone/ not named is a front end.
const std::map<std::string, int> kFloors = {
    {"effect", 0}, {"standin", 1}, {"driver", 2}, {"farm", 2}};
constexpr int kFrontEnd = 3;

int FloorOf(const std::string& folder) {
    const auto found = kFloors.find(folder);
    return found == kFloors.end() ? kFrontEnd : found->second;
}

// The folder a file belongs to: "effect" (src/, resources/), or
// standalone/'s own.
std::string FolderOf(const fs::path& file) {
    const fs::path relative = file.lexically_relative(kSource);
    const std::string first = relative.begin()->string();
    if (first != "standalone") return "effect";
    return std::next(relative.begin())->string();
}

std::vector<std::string> Folders() {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(kSource / "standalone"))
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    return folders;
}

// The folder `include` in `file` comes from, as the compiler finds it:
// beside the file, then by the floor's name (standin/, driver/), then in the
// effect's folders, then flat in a folder whose target lists itself. Empty
// for a header made at build time or by a system package.
std::string IncludedFolder(const fs::path& file, const std::string& include) {
    if (fs::exists(file.parent_path() / include)) return FolderOf(file);
    if (fs::exists(kSource / "standalone" / include)) return fs::path(include).begin()->string();
    if (fs::exists(kSource / "src" / include) || fs::exists(kSource / "resources" / include))
        return "effect";
    for (const std::string& folder : Folders())
        if (fs::exists(kSource / "standalone" / folder / include)) return folder;
    return "";
}

std::vector<fs::path> Sources() {
    std::vector<fs::path> files;
    for (const char* root : {"src", "resources", "standalone"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / root)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
        }
    return files;
}

TEST(IncludeFloors, NoIncludePointsUpOrAcrossToAnotherFrontEnd) {
    const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    size_t includes = 0;
    std::vector<std::string> wrong;
    for (const fs::path& file : Sources()) {
        const std::string folder = FolderOf(file);
        std::istringstream lines(ReadText(file.string()));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (!std::regex_search(line, m, quoted)) continue;
            ++includes;
            const std::string target = IncludedFolder(file, m[1]);
            if (target.empty() || target == folder) continue;
            if (FloorOf(target) < FloorOf(folder)) continue;
            wrong.push_back(file.lexically_relative(kSource).string() + " (" + folder +
                            ") includes \"" + m[1].str() + "\" of " + target);
        }
    }
    EXPECT_GT(includes, 300u);  // the walk saw the tree
    std::string listed;
    for (const std::string& w : wrong) listed += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against the floors:" << listed;
}

}  // namespace
}  // namespace velmora_test
