// The Windows deliverables as a studio gets them: the module's file
// properties (its version resource, read back with MinGW-w64's windres) say
// what the about box says; the zip holds the module and its notes; and under
// Wine the MSI installs the module where After Effects and Premiere Pro load
// plug-ins from, replaces an older version, refuses to go back to one, loads
// and renders from there as on Linux, and uninstalls to leave the machine as
// it was, the user's preferences included.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/needs.h"
#include "support/temp_dir.h"
#include "support/wine.h"
#include "support/wintest_frames.h"

namespace {

namespace fs = std::filesystem;
using velmora_test::ChildProcess;
using velmora_test::EnvironmentWith;
using velmora_test::OnDriveZ;
using velmora_test::ReadText;
using velmora_test::RunResult;

// The installer and zip are built when the cross-build is and wixl is
// installed.
#define VELMORA_NEEDS_WINDOWS_PACKAGE()                                                \
    do {                                                                               \
        VELMORA_NEEDS_WINDOWS_CROSS_BUILD();                                           \
        VELMORA_NEEDS(!std::string(VELMORA_WINDOWS_PACKAGE_DIR).empty(),               \
                      "wixl is not installed, so the Windows installer was not built " \
                      "(scripts/install-deps.sh installs it)");                        \
    } while (0)

const std::string kModule = VELMORA_WINDOWS_DIR "/Velmora.aex";
const std::string kPackageBase = VELMORA_WINDOWS_PACKAGE_DIR "/" VELMORA_PRODUCT_NAME
                                                             "-" VELMORA_VERSION_STRING;
// Where both hosts load plug-ins from, and the package's own folder in it.
const std::string kMediaCore = "Program Files/Adobe/Common/Plug-ins/7.0/MediaCore";
const std::string kInstalled = kMediaCore + "/Velmora";

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& log) {
    ChildProcess program(argv, EnvironmentWith({}), log + ".out", log + ".err");
    return program.Wait();
}

// What a text file becomes for Windows: lines end in CR LF.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file and folder below `root`, relative to it, folders ending in '/'.
std::set<std::string> Tree(const fs::path& root, const std::set<std::string>& left_out = {}) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (left_out.count(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        // Wine links the profile's folders to the Unix home: a link is an entry.
        const bool folder = !it->is_symlink() && it->is_directory();
        entries.insert(relative + (folder ? "/" : ""));
    }
    return entries;
}

std::string Listed(const std::set<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) text += "  " + e + "\n";
    return text;
}

// Empty when the two trees are the same, else what the second has that the
// first has not and the other way round.
std::string Changes(const std::set<std::string>& from, const std::set<std::string>& to) {
    std::set<std::string> added, removed;
    for (const std::string& e : to) {
        if (!from.count(e)) added.insert(e);
    }
    for (const std::string& e : from) {
        if (!to.count(e)) removed.insert(e);
    }
    std::string text;
    if (!added.empty()) text += "added:\n" + Listed(added);
    if (!removed.empty()) text += "removed:\n" + Listed(removed);
    return text;
}

// Whether the file holds exactly `bytes` (a module is too long to show).
::testing::AssertionResult Holds(const fs::path& file, const std::string& bytes) {
    const std::string held = ReadText(file.string());
    if (held == bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file.string() << " holds " << held.size()
                                         << " other bytes, not the " << bytes.size() << " expected";
}

// The string values of the module's version resource, and "FILEVERSION" and
// "PRODUCTVERSION" as windres writes them ("1, 0, 0, 1").
std::map<std::string, std::string> VersionResource(const std::string& module,
                                                   const std::string& log) {
    const RunResult r = RunProgram({VELMORA_MINGW_WINDRES, "-i", module, "-O", "rc"}, log);
    EXPECT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> values;
    static const std::regex value(R"re(^\s*VALUE "([^"]+)", "([^"]*)"\s*$)re");
    static const std::regex number(R"re(^\s*(FILEVERSION|PRODUCTVERSION) ([0-9, ]+)$)re");
    std::istringstream lines(r.out);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, value) || std::regex_match(line, m, number))
            values[m[1]] = m[2];
    }
    return values;
}

TEST(WindowsInstallerTest, TheModulesFilePropertiesSayWhatTheAboutBoxSays) {
    VELMORA_NEEDS_WINDOWS_CROSS_BUILD();
    velmora_test::TempDir tmp;
    const RunResult about = RunProgram({VELMORA_COMMAND, "about"}, tmp.path() + "/about");
    ASSERT_EQ(about.code, 0) << about.err;
    // "Velmora v1.0", then the description after its empty line.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(about.out, m, std::regex(R"re(^(\S+) v([0-9]+\.[0-9]+)\n\n(.+)\n$)re")))
        << about.out;
    const std::string name = m[1], version = m[2], description = m[3];

    auto values = VersionResource(kModule, tmp.path() + "/windres");
    EXPECT_EQ(values["ProductName"], name);
    EXPECT_EQ(values["InternalName"], name);
    EXPECT_EQ(values["OriginalFilename"], name + ".aex");
    EXPECT_EQ(values["FileDescription"], description);
    EXPECT_EQ(values["CompanyName"], VELMORA_MAKER);
    EXPECT_EQ(values["LegalCopyright"], "Copyright " VELMORA_MAKER);
    // The about box leaves the bug-fix version out; the installer's version
    // is the product's.
    EXPECT_EQ(values["ProductVersion"].rfind(version + ".", 0), 0u) << values["ProductVersion"];
    EXPECT_EQ(values["ProductVersion"], VELMORA_VERSION_STRING);
    EXPECT_EQ(values["FileVersion"].rfind(values["ProductVersion"] + ".", 0), 0u)
        << values["FileVersion"];
    std::string file_version = values["FileVersion"],
                product_version = values["ProductVersion"] + ".0";
    for (std::string* dotted : {&file_version, &product_version}) {
        *dotted = std::regex_replace(*dotted, std::regex("\\."), ", ");
    }
    EXPECT_EQ(values["FILEVERSION"], file_version);
    EXPECT_EQ(values["PRODUCTVERSION"], product_version);
}

TEST(WindowsInstallerTest, TheZipHoldsTheModuleItsInstallNoteTheReadmeAndTheLicence) {
    VELMORA_NEEDS_WINDOWS_PACKAGE();
    velmora_test::TempDir tmp;
    const std::string zip = kPackageBase + "-windows-x64.zip";
    const std::string unpacked = tmp.path() + "/unpacked";
    ASSERT_EQ(mkdir(unpacked.c_str(), 0700), 0);
    const RunResult r = RunProgram({VELMORA_CMAKE_COMMAND, "-E", "chdir", unpacked,
                                    VELMORA_CMAKE_COMMAND, "-E", "tar", "xf", zip},
                                   tmp.path() + "/tar");
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    EXPECT_EQ(Listed(Tree(unpacked)),
              Listed({"Velmora/", "Velmora/INSTALL.txt", "Velmora/LICENSE.txt", "Velmora/README.txt",
                      "Velmora/Velmora.aex"}));
    EXPECT_TRUE(Holds(unpacked + "/Velmora/Velmora.aex", ReadText(kModule)));
    EXPECT_EQ(ReadText(unpacked + "/Velmora/README.txt"),
              WithCrLf(ReadText(VELMORA_SOURCE_DIR "/README.md")));
    EXPECT_EQ(ReadText(unpacked + "/Velmora/LICENSE.txt"),
              WithCrLf(ReadText(VELMORA_SOURCE_DIR "/LICENSE.txt")));
    const std::string note = ReadText(unpacked + "/Velmora/INSTALL.txt");
    EXPECT_NE(
        note.find(
            "C:\\Program Files\\Adobe\\Common\\Plug-ins\\7.0\\MediaCore\\Velmora\\Velmora.aex\r\n"),
        std::string::npos)
        << note;
    EXPECT_NE(
        note.find("msiexec /i " VELMORA_PRODUCT_NAME "-" VELMORA_VERSION_STRING "-x64.msi /qn\r\n"),
        std::string::npos)
        << note;
    EXPECT_NE(note.find("Your preferences stay"), std::string::npos) << note;
    EXPECT_EQ(note.find("@"), std::string::npos) << "a value left unconfigured:\n" << note;
}

// An older build stands for itself: the module with bytes of its own.
constexpr char kOlderBuild[] = "an older build";

// The installer of `module` as version `version`, built into the new folder
// `folder` as the build builds its own; its path in `msi`.
::testing::AssertionResult BuildPackage(const std::string& folder, const std::string& module,
                                        const std::string& version, std::string* msi) {
    if (mkdir(folder.c_str(), 0700) != 0)
        return ::testing::AssertionFailure() << "cannot create " << folder;
    WriteFile(folder + "/Velmora.aex", module);
    const RunResult r =
        RunProgram({VELMORA_CMAKE_COMMAND, "-DSETTINGS=" VELMORA_WINDOWS_PACKAGE_SETTINGS,
                    "-DMODULE=" + folder + "/Velmora.aex", "-DVERSION=" + version,
                    "-DOUTPUT_DIR=" + folder, "-DZIP=OFF", "-P", VELMORA_WINDOWS_PACKAGE_SCRIPT},
                   folder + ".package");
    if (r.code != 0)
        return ::testing::AssertionFailure() << "exit " << r.code << "\n" << r.out << r.err;
    *msi = folder + "/" VELMORA_PRODUCT_NAME "-" + version + "-x64.msi";
    return ::testing::AssertionSuccess();
}

// A table of the package as msiinfo exports it, each row its columns; the
// three lines of column names, types and the table's name left out.
std::vector<std::vector<std::string>> MsiTable(const std::string& msi, const std::string& table,
                                               const std::string& log) {
    const RunResult r = RunProgram({VELMORA_MSIINFO, "export", msi, table}, log);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.out);
    int header = 3;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header > 0 && header--) continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        rows.push_back(columns);
    }
    return rows;
}

std::map<std::string, std::string> MsiProperties(const std::string& msi, const std::string& log) {
    std::map<std::string, std::string> properties;
    for (const auto& row : MsiTable(msi, "Property", log)) {
        if (row.size() == 2) properties[row[0]] = row[1];
    }
    return properties;
}

TEST(WindowsInstallerTest, EveryVersionIsAProductOfOneMakerForTheMachineUnderOneUpgradeCode) {
    VELMORA_NEEDS_WINDOWS_PACKAGE();
    VELMORA_NEEDS(!std::string(VELMORA_MSIINFO).empty(),
                  "msiinfo is not installed (scripts/install-deps.sh installs msitools)");
    velmora_test::TempDir tmp;
    const std::string msi = kPackageBase + "-x64.msi";
    std::string older_msi, rebuilt_msi;
    ASSERT_TRUE(
        BuildPackage(tmp.path() + "/older", ReadText(kModule) + kOlderBuild, "0.9.0", &older_msi));
    ASSERT_TRUE(BuildPackage(tmp.path() + "/rebuilt", ReadText(kModule), VELMORA_VERSION_STRING,
                             &rebuilt_msi));

    auto properties = MsiProperties(msi, tmp.path() + "/properties");
    EXPECT_EQ(properties["ALLUSERS"], "1");
    EXPECT_EQ(properties["ProductName"], VELMORA_PRODUCT_NAME);
    EXPECT_EQ(properties["Manufacturer"], VELMORA_MAKER);
    EXPECT_EQ(properties["ProductVersion"], VELMORA_VERSION_STRING);
    auto older = MsiProperties(older_msi, tmp.path() + "/older-properties");
    auto rebuilt = MsiProperties(rebuilt_msi, tmp.path() + "/rebuilt-properties");
    EXPECT_EQ(older["ProductVersion"], "0.9.0");
    // One upgrade code for all versions, one product code per version.
    EXPECT_FALSE(properties["UpgradeCode"].empty());
    EXPECT_EQ(older["UpgradeCode"], properties["UpgradeCode"]);
    EXPECT_NE(older["ProductCode"], properties["ProductCode"]);
    EXPECT_EQ(rebuilt["ProductCode"], properties["ProductCode"]);

    // A 64-bit package, whose three files go to the plug-in's folder.
    const RunResult summary = RunProgram({VELMORA_MSIINFO, "suminfo", msi}, tmp.path() + "/summary");
    EXPECT_NE(summary.out.find("Template: x64;1033\n"), std::string::npos) << summary.out;
    std::set<std::string> files;
    for (const auto& row : MsiTable(msi, "File", tmp.path() + "/files")) {
        if (row.size() > 2) files.insert(row[2]);
    }
    EXPECT_EQ(Listed(files), Listed({"LICENSE.txt", "README.txt", "Velmora.aex"}));
}

class WineInstall {
public:
    WineInstall(const std::string& wine, const std::string& folder) : prefix_(wine, folder) {}

    const velmora_test::WinePrefix& prefix() const { return prefix_; }
    fs::path DriveC() const { return prefix_.DriveC(); }

    // msiexec's exit code: 0, or the installer's error modulo 256.
    int Msiexec(const std::string& action, const std::string& msi, const std::string& log) const {
        const RunResult r = prefix_.Run({"msiexec", action, OnDriveZ(msi), "/qn"}, log);
        last_output_ = r.out + r.err;
        return r.code;
    }
    const std::string& LastOutput() const { return last_output_; }

    // The products named Velmora in Apps and Features (per machine), each as
    // "version, publisher".
    std::vector<std::string> RegisteredProducts(const std::string& log) const {
        const RunResult r = prefix_.Run(
            {"reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s"},
            log);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        std::vector<std::map<std::string, std::string>> keys;
        std::istringstream lines(r.out);
        static const std::regex value(R"(\s+(\S+)\s+REG_SZ\s+(.*))");
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::smatch m;
            if (line.rfind("HKEY_", 0) == 0) {
                keys.emplace_back();
            } else if (!keys.empty() && std::regex_match(line, m, value)) {
                keys.back()[m[1]] = m[2];
            }
        }
        std::vector<std::string> products;
        for (auto& key : keys) {
            if (key["DisplayName"] == VELMORA_PRODUCT_NAME) {
                products.push_back(key["DisplayVersion"] + ", " + key["Publisher"]);
            }
        }
        return products;
    }

    // The machine, without Wine's own folder (its files change as it runs;
    // Windows Installer's cache there is checked on its own).
    std::set<std::string> Machine() const { return Tree(DriveC(), {"windows"}); }

private:
    velmora_test::WinePrefix prefix_;
    mutable std::string last_output_;
};

TEST(WindowsInstallerTest, InstallsWhereTheHostsLookUpgradesRendersAndUninstallsToNothing) {
    VELMORA_NEEDS_WINDOWS_PACKAGE();
    const std::string wine = velmora_test::FindWine();
    VELMORA_NEEDS(!wine.empty(), "wine64 is not installed (scripts/install-deps.sh installs it)");
    velmora_test::TempDir tmp;
    const std::string msi = kPackageBase + "-x64.msi";

    const std::string older = tmp.path() + "/older";
    const std::string older_module = ReadText(kModule) + kOlderBuild;
    std::string older_msi;
    ASSERT_TRUE(BuildPackage(older, older_module, "0.9.0", &older_msi));

    const WineInstall machine(wine, tmp.path() + "/prefix");
    const RunResult booted = machine.prefix().Run({"wineboot", "--init"}, tmp.path() + "/wineboot");
    ASSERT_EQ(booted.code, 0) << booted.out << booted.err;
    // The user's preferences, where the stand-in host keeps them on Windows
    // (%APPDATA%\velmora): the uninstaller must leave them as they are.
    std::string appdata;
    for (const auto& user : fs::directory_iterator(machine.DriveC() / "users")) {
        if (fs::is_directory(user.path() / "AppData/Roaming") && user.path().filename() != "Public") {
            appdata = (user.path() / "AppData/Roaming").string();
        }
    }
    ASSERT_FALSE(appdata.empty()) << "no user profile in the prefix";
    fs::create_directories(appdata + "/velmora");
    const std::string preferences = "[Velmora]\nSilence Warnings=1\n";
    WriteFile(appdata + "/velmora/preferences.ini", preferences);
    const std::set<std::string> before = machine.Machine();
    const fs::path installed = machine.DriveC() / kInstalled;
    const std::set<std::string> package_files = {"LICENSE.txt", "README.txt", "Velmora.aex"};

    // The older version installs where the hosts look.
    ASSERT_EQ(machine.Msiexec("/i", older_msi, tmp.path() + "/install-older"), 0)
        << machine.LastOutput();
    EXPECT_EQ(Listed(Tree(installed)), Listed(package_files));
    EXPECT_TRUE(Holds(installed / "Velmora.aex", older_module));
    EXPECT_EQ(machine.RegisteredProducts(tmp.path() + "/reg-older"),
              std::vector<std::string>{"0.9.0, " VELMORA_MAKER});

    // This version replaces it: one product, this module.
    ASSERT_EQ(machine.Msiexec("/i", msi, tmp.path() + "/install"), 0) << machine.LastOutput();
    EXPECT_EQ(Listed(Tree(installed)), Listed(package_files));
    EXPECT_TRUE(Holds(installed / "Velmora.aex", ReadText(kModule)));
    EXPECT_EQ(ReadText((installed / "README.txt").string()),
              WithCrLf(ReadText(VELMORA_SOURCE_DIR "/README.md")));
    EXPECT_EQ(ReadText((installed / "LICENSE.txt").string()),
              WithCrLf(ReadText(VELMORA_SOURCE_DIR "/LICENSE.txt")));
    EXPECT_EQ(machine.RegisteredProducts(tmp.path() + "/reg"),
              std::vector<std::string>{VELMORA_VERSION_STRING ", " VELMORA_MAKER});

    // The older one does not go back over it (1603, a fatal error).
    EXPECT_EQ(machine.Msiexec("/i", older_msi, tmp.path() + "/downgrade"), 1603 % 256);
    EXPECT_TRUE(Holds(installed / "Velmora.aex", ReadText(kModule)));
    EXPECT_EQ(machine.RegisteredProducts(tmp.path() + "/reg-downgrade"),
              std::vector<std::string>{VELMORA_VERSION_STRING ", " VELMORA_MAKER});

    // The installed module loads from there and renders as on Linux.
    const std::string linux_out = tmp.path() + "/linux", windows_out = tmp.path() + "/windows";
    ASSERT_TRUE(velmora_test::RenderWithTestProgram(VELMORA_PLUGIN_PATH, linux_out));
    ASSERT_EQ(mkdir(windows_out.c_str(), 0700), 0);
    std::string windows_module = "C:/" + kInstalled + "/Velmora.aex";
    for (char& c : windows_module) c = c == '/' ? '\\' : c;
    const RunResult rendered = machine.prefix().Run(
        {VELMORA_WINDOWS_DIR "/velmora_wintest.exe", windows_module, OnDriveZ(windows_out)},
        tmp.path() + "/render");
    ASSERT_EQ(rendered.code, 0) << rendered.out << rendered.err;
    velmora_test::ExpectEveryRenderSucceeded(ReadText(windows_out + "/report.txt"));
    velmora_test::ExpectRendersAsOnLinux(windows_out, linux_out);

    // Uninstalling leaves the machine as it was before, preferences and all,
    // and no package in Windows Installer's cache.
    ASSERT_EQ(machine.Msiexec("/x", msi, tmp.path() + "/uninstall"), 0) << machine.LastOutput();
    EXPECT_EQ(Changes(before, machine.Machine()), "");
    EXPECT_EQ(ReadText(appdata + "/velmora/preferences.ini"), preferences);
    EXPECT_EQ(machine.RegisteredProducts(tmp.path() + "/reg-uninstalled"),
              std::vector<std::string>{});
    EXPECT_EQ(Listed(Tree(machine.DriveC() / "windows/Installer")), "");

    // Where a host's plug-in is in MediaCore already, the shared folders stay
    // with it.
    fs::create_directories(machine.DriveC() / kMediaCore);
    WriteFile((machine.DriveC() / kMediaCore / "Other.aex").string(), "another plug-in");
    const std::set<std::string> shared = machine.Machine();
    ASSERT_EQ(machine.Msiexec("/i", msi, tmp.path() + "/install-shared"), 0) << machine.LastOutput();
    EXPECT_EQ(Listed(Tree(installed)), Listed(package_files));
    ASSERT_EQ(machine.Msiexec("/x", msi, tmp.path() + "/uninstall-shared"), 0)
        << machine.LastOutput();
    EXPECT_EQ(Changes(shared, machine.Machine()), "");
    EXPECT_EQ(ReadText((machine.DriveC() / kMediaCore / "Other.aex").string()), "another plug-in");
}

}  // namespace
