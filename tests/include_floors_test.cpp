// The floors of ARCHITECTURE.md hold in the includes: the effect (src/,
// resources/) includes nothing above it; the stand-in host only the effect's
// headers; the driver and the farm's library the host and the effect; the
// command-line toolkit the driver and what it stands on; a front end any of
// those and its own folder, never another front end. Above
// the effect, only the driver's vocabulary reads the effect's own headers;
// the rest sees the host API's declarations (src/host/) and no more. Inside
// src/, each folder includes only the folders of the floors below its own.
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
    {"effect", 0}, {"standin", 1}, {"driver", 2}, {"farm", 2}, {"command_line", 3}};
constexpr int kFrontEnd = 4;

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
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files.push_back(entry.path());
        }
    return files;
}

// One quoted include: the file it is in and the name it gives.
struct Include {
    fs::path file;
    std::string name;
};

std::vector<Include> QuotedIncludes() {
    const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> includes;
    for (const fs::path& file : Sources()) {
        std::istringstream lines(ReadText(file.string()));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line))
            if (std::regex_search(line, m, quoted)) includes.push_back({file, m[1].str()});
    }
    return includes;
}

std::string Listed(const std::vector<std::string>& lines) {
    std::string listed;
    for (const std::string& line : lines) listed += "\n  " + line;
    return listed;
}

TEST(IncludeFloors, NoIncludePointsUpOrAcrossToAnotherFrontEnd) {
    const std::vector<Include> includes = QuotedIncludes();
    std::vector<std::string> wrong;
    for (const Include& include : includes) {
        const std::string folder = FolderOf(include.file);
        const std::string target = IncludedFolder(include.file, include.name);
        if (target.empty() || target == folder) continue;
        if (FloorOf(target) < FloorOf(folder)) continue;
        wrong.push_back(include.file.lexically_relative(kSource).string() + " (" + folder +
                        ") includes \"" + include.name + "\" of " + target);
    }
    EXPECT_GT(includes.size(), 300u);  // the walk saw the tree
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against the floors:" << Listed(wrong);
}

// CLI11 is the command-line toolkit's: nothing below it reads CLI11's
// headers, and the open hosts, which take their parameters from their host,
// read neither CLI11 nor the toolkit.
TEST(IncludeFloors, OnlyTheCommandLineToolkitAndItsFrontEndsReadCli11) {
    const std::regex cli11(R"(^\s*#\s*include\s*<CLI/)");
    const auto open_host = [](const std::string& folder) {
        return folder == "gegl" || folder == "frei0r";
    };
    std::vector<std::string> wrong;
    size_t read_by_toolkit = 0;
    for (const fs::path& file : Sources()) {
        const std::string folder = FolderOf(file);
        std::istringstream lines(ReadText(file.string()));
        std::string line;
        while (std::getline(lines, line)) {
            if (!std::regex_search(line, cli11)) continue;
            if (folder == "command_line") ++read_by_toolkit;
            if (FloorOf(folder) < FloorOf("command_line") || open_host(folder))
                wrong.push_back(file.lexically_relative(kSource).string() + " reads CLI11");
        }
    }
    for (const Include& include : QuotedIncludes())
        if (open_host(FolderOf(include.file)) &&
            IncludedFolder(include.file, include.name) == "command_line")
            wrong.push_back(include.file.lexically_relative(kSource).string() + " includes \"" +
                            include.name + "\"");
    EXPECT_GT(read_by_toolkit, 0u);  // the walk recognises CLI11's headers
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " files below the toolkit or in an open host:" << Listed(wrong);
}

// The effect's own header (src/ outside host/, resources/) that `include`
// in a file above the effect names; empty for the host API's declarations
// and for any other header.
std::string EffectHeaderOf(const Include& include) {
    if (IncludedFolder(include.file, include.name) != "effect") return "";
    if (!fs::exists(kSource / "src" / include.name)) return "resources/" + include.name;
    return *fs::path(include.name).begin() == "host" ? "" : "src/" + include.name;
}

TEST(IncludeFloors, AboveTheEffectOnlyTheVocabularyReadsTheEffectsIdentifiers) {
    const fs::path vocabulary = kSource / "standalone" / "driver" / "effect_vocabulary";
    std::vector<std::string> wrong;
    size_t read_by_vocabulary = 0;
    for (const Include& include : QuotedIncludes()) {
        if (FolderOf(include.file) == "effect") continue;
        const std::string header = EffectHeaderOf(include);
        if (header.empty()) continue;
        if (fs::path(include.file).replace_extension() == vocabulary) {
            ++read_by_vocabulary;
            continue;
        }
        wrong.push_back(include.file.lexically_relative(kSource).string() + " includes " + header);
    }
    EXPECT_GT(read_by_vocabulary, 0u);  // the walk recognises the effect's headers
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " files above the effect read its identifiers instead of "
                                  "standalone/driver/effect_vocabulary.h:"
                               << Listed(wrong);
}

// The floors inside src/, the pixel loops at the bottom; files of one floor
// in different folders do not include each other. A floor is a folder of
// src/, except for the files kFilesOnTheirOwnFloor names: the render context
// and the work buffers live in render/ beside the render driver, and the scene
// gamma query in wrap/ beside the pipeline, yet the floors above both reach
// down to them.
const std::map<std::string, int> kEffectFloors = {{"host", 0},    {"ids", 1},   {"scene", 1},
                                                  {"kernels", 2}, {"frame", 3}, {"wrap", 4},
                                                  {"render", 5},  {"shell", 6}};
const std::map<std::string, std::string> kFilesOnTheirOwnFloor = {{"render/render_context", "frame"},
                                                                  {"render/work_buffers", "frame"},
                                                                  {"wrap/scene_gamma", "scene"}};

// The floor of a file of src/, given by its path below src/.
std::string EffectFloorOf(const fs::path& below_src) {
    fs::path stem = below_src;
    stem.replace_extension();
    const auto own = kFilesOnTheirOwnFloor.find(stem.generic_string());
    return own != kFilesOnTheirOwnFloor.end() ? own->second : below_src.begin()->string();
}

// The floor of a file of src/.
std::string EffectFolderOf(const fs::path& file) {
    return EffectFloorOf(file.lexically_relative(kSource / "src"));
}

// The floor of the file of src/ that `include` in a file of src/ names; empty
// for a system header.
std::string IncludedEffectFolder(const fs::path& file, const std::string& include) {
    if (fs::exists(file.parent_path() / include)) return EffectFolderOf(file.parent_path() / include);
    if (fs::exists(kSource / "src" / include)) return EffectFloorOf(include);
    return "";
}

TEST(IncludeFloors, EveryFolderOfTheEffectHasAFloor) {
    std::vector<std::string> unplaced;
    for (const auto& entry : fs::directory_iterator(kSource / "src"))
        if (entry.is_directory() && !kEffectFloors.count(entry.path().filename().string()))
            unplaced.push_back("src/" + entry.path().filename().string());
    for (const auto& [file, floor] : kFilesOnTheirOwnFloor) {
        if (!kEffectFloors.count(floor) || !fs::exists(kSource / "src" / (file + ".h")))
            unplaced.push_back("src/" + file + ".h on floor " + floor);
    }
    EXPECT_TRUE(unplaced.empty()) << "folders of src/ missing from kEffectFloors and ARCHITECTURE.md:"
                                  << Listed(unplaced);
}

TEST(IncludeFloors, InsideTheEffectNoIncludePointsUpOrAcross) {
    std::vector<std::string> wrong;
    size_t between_folders = 0;
    for (const Include& include : QuotedIncludes()) {
        const fs::path relative = include.file.lexically_relative(kSource);
        if (*relative.begin() != "src") continue;
        const std::string folder = EffectFolderOf(include.file);
        const std::string target = IncludedEffectFolder(include.file, include.name);
        if (target.empty() || target == folder) continue;
        ++between_folders;
        const auto from = kEffectFloors.find(folder);
        const auto to = kEffectFloors.find(target);
        if (from != kEffectFloors.end() && to != kEffectFloors.end() && to->second < from->second)
            continue;
        wrong.push_back(relative.string() + " (" + folder + ") includes \"" + include.name + "\"");
    }
    EXPECT_GT(between_folders, 20u);  // the walk saw the folders' includes
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against src/'s floors:" << Listed(wrong);
}

}  // namespace
}  // namespace velmora_test
