// ARCHITECTURE.md names files and functions for a reader to open: one
// frame's route, and the names things are called now. Every file it names
// exists, and every function, type or field it names is in the code, so a
// rename or a move that forgets the page fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = VELMORA_SOURCE_DIR;

// The text of section `title` (a "## " heading) up to the next one.
std::string Section(const std::string& page, const std::string& title) {
    const std::string heading = "\n## " + title + "\n";
    const size_t start = page.find(heading);
    if (start == std::string::npos) return "";
    const size_t end = page.find("\n## ", start + heading.size());
    return page.substr(start + heading.size(),
                       end == std::string::npos ? std::string::npos : end - start - heading.size());
}

std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> names;
    const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator m(text.begin(), text.end(), quoted), end; m != end; ++m)
        names.push_back((*m)[1].str());
    return names;
}

struct SourceFile {
    fs::path path;
    std::string text;
};

std::vector<SourceFile> Sources() {
    std::vector<SourceFile> files;
    for (const char* root : {"src", "standalone"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / root)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".js"))
                files.push_back({entry.path(), velmora_test::ReadText(entry.path().string())});
        }
    return files;
}

bool IsFileName(const std::string& name) {
    return std::regex_match(name, std::regex(R"([\w/.]+\.(cpp|h|js))"));
}

// A path from the top of the tree, from src/ or standalone/, or a file name
// that one file of those folders has.
bool FileExists(const std::string& name, const std::vector<SourceFile>& sources) {
    for (const fs::path& base : {kSource, kSource / "src", kSource / "standalone"})
        if (fs::is_regular_file(base / name)) return true;
    for (const SourceFile& file : sources)
        if (file.path.filename() == name) return true;
    return false;
}

bool HasWord(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("\\b" + word + "\\b"));
}

// `Name`, or `Type::Member`: a file that holds the type and the member
// called or defined.
bool InTheCode(const std::string& name, const std::vector<SourceFile>& sources) {
    const size_t colons = name.rfind("::");
    const std::string owner = colons == std::string::npos ? "" : name.substr(0, colons);
    const std::string member = colons == std::string::npos ? name : name.substr(colons + 2);
    for (const SourceFile& file : sources) {
        if (!owner.empty() && !HasWord(file.text, owner)) continue;
        if (owner.empty() ? HasWord(file.text, member)
                          : std::regex_search(file.text, std::regex("\\b" + member + "\\s*\\(")))
            return true;
    }
    return false;
}

bool IsCodeName(const std::string& name) {
    return std::regex_match(name, std::regex(R"([A-Za-z_]\w*(::[A-Za-z_]\w*)?)"));
}

class ArchitectureTest : public testing::Test {
protected:
    const std::string page = velmora_test::ReadText((kSource / "ARCHITECTURE.md").string());
    const std::vector<SourceFile> sources = Sources();
};

TEST_F(ArchitectureTest, TheFramesRouteNamesFilesAndFunctionsThatExist) {
    const std::vector<std::string> names = Quoted(Section(page, "One frame's route"));
    std::vector<std::string> missing;
    size_t files = 0, code = 0;
    for (const std::string& name : names) {
        if (IsFileName(name)) {
            ++files;
            if (!FileExists(name, sources)) missing.push_back("file " + name);
        } else if (IsCodeName(name)) {
            ++code;
            if (!InTheCode(name, sources)) missing.push_back(name);
        }
    }
    EXPECT_GT(files, 10u);  // the section was found and read
    EXPECT_GT(code, 20u);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST_F(ArchitectureTest, EveryNewNameOfTheRenameTableIsInTheCode) {
    std::vector<std::string> missing;
    size_t rows = 0;
    std::istringstream lines(Section(page, "Renamed names"));
    std::string line;
    while (std::getline(lines, line)) {
        // | old | new | where |
        if (line.rfind("| `", 0) != 0 && line.rfind("| \"", 0) != 0) continue;
        const size_t first = line.find('|', 1), second = line.find('|', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        ++rows;
        for (const std::string& name : Quoted(line.substr(first + 1, second - first - 1)))
            if (IsCodeName(name) && !InTheCode(name, sources)) missing.push_back(name);
    }
    EXPECT_GT(rows, 0u);  // the table was found and read
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
