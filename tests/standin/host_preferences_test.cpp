/*
 * Tests how the host keeps the plug-in's preferences in an ini file, both through the persistent
 * data suite and through the host's own Prefs object. The fixture supplies a temporary folder; the
 * tests place a file there, read or set a key, and compare the resulting file text exactly. The
 * rules under test are that a write starts from the file as it stands, replaces it as a whole, and
 * refuses when the old content could not be kept. The last test needs no fixture and checks how
 * the folder is chosen from the environment, which it puts back afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/host_fixture.h"

namespace {

using velmora_test::HostTest;

// Reads in binary so that "\r\n" line ends reach the comparison unchanged. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the folder first, since an ofstream does not. The stream is a temporary, so the text is
// flushed and the file closed before the function returns.
void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The suite as the plug-in reaches it.
class PreferencesTest : public HostTest {
protected:
    PreferencesTest() : scope(host.InstanceContext()) {
        const void* table = nullptr;
        host.AcquireSuite(kAEGPPersistentDataSuite, 3, &table);
        suite = static_cast<const AEGP_PersistentDataSuite3*>(table);
    }
    // Runs while the scope member still exists, so the host is current during the release.
    ~PreferencesTest() override { host.ReleaseSuite(kAEGPPersistentDataSuite, 3); }

    AEGP_PersistentBlobH Blob() {
        AEGP_PersistentBlobH blob = nullptr;
        EXPECT_EQ(suite->AEGP_GetApplicationBlob(&blob), A_Err_NONE);
        return blob;
    }
    std::string File() const { return prefs_dir.path() + "/velmora/preferences.ini"; }

    standin::Host::Scope scope;
    const AEGP_PersistentDataSuite3* suite = nullptr;
};

TEST_F(PreferencesTest, MissingFileHoldsNoKeysAndReadingCreatesNothing) {
    AEGP_PersistentBlobH blob = Blob();
    // Starts as true, and value as 0, so the checks below prove that the suite wrote its answers.
    A_Boolean exists = true;
    A_long value = 0;
    EXPECT_EQ(suite->AEGP_DoesKeyExist(blob, "Velmora", "Silence Warnings", &exists), A_Err_NONE);
    EXPECT_FALSE(exists);
    EXPECT_EQ(suite->AEGP_GetLong(blob, "Velmora", "Silence Warnings", 42, &value), A_Err_NONE);
    // 42 is the default passed in; it comes back because the key is missing.
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(host.ShownToUser().empty());
    EXPECT_FALSE(std::filesystem::exists(prefs_dir.path() + "/velmora"));
}

TEST_F(PreferencesTest, ValueLastsIntoTheNextRunAndNoTemporaryFileRemains) {
    ASSERT_EQ(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
    // A new file gets a comment line at its head before the first section.
    EXPECT_EQ(ReadFile(File()),
              "# Velmora stand-in host preferences\n[Velmora]\nSilence Warnings=1\n");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefs_dir.path() + "/velmora")) {
        (void)entry;
        ++entries;
    }
    // Exactly one entry means that no temporary file was left beside the preferences.
    EXPECT_EQ(entries, 1u);

    // A second host shares no memory with the first, so the value it finds must have come from
    // disk.
    standin::Host next;
    next.Prefs().SetDirectory(prefs_dir.path() + "/velmora");
    EXPECT_TRUE(next.Prefs().Exists("Velmora", "Silence Warnings"));
    EXPECT_EQ(next.Prefs().GetLong("Velmora", "Silence Warnings", 0), 1);
}

TEST_F(PreferencesTest, WriteReplacesTheFileInsteadOfRewritingItInPlace) {
    WriteFile(File(), "[Velmora]\nSilence Warnings=0\n[Other]\nKept=-7\n");
    struct stat before {};
    ASSERT_EQ(stat(File().c_str(), &before), 0);
    // A reader that opened the old file keeps reading it whole.
    std::ifstream reader(File(), std::ios::binary);

    ASSERT_EQ(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);

    std::ostringstream old;
    old << reader.rdbuf();
    // The open stream still refers to the old file. Had the host rewritten that file in place,
    // this read would give the new value.
    EXPECT_EQ(old.str(), "[Velmora]\nSilence Warnings=0\n[Other]\nKept=-7\n");
    struct stat after {};
    ASSERT_EQ(stat(File().c_str(), &after), 0);
    // A different inode number shows that a new file took over the name.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadFile(File()), "[Velmora]\nSilence Warnings=1\n[Other]\nKept=-7\n");
}

// A write changes its own line and nothing else: comments, other sections,
// their order, the line ends and the file's permission bits stay.
TEST_F(PreferencesTest, WritesKeepEveryOtherLineAndTheFilesMode) {
    // In order, the cases cover a missing section added at the end, a value changed on its own
    // line, a key added after the last one of its section, a new section that takes over the
    // file's "\r\n" line ends, and a removed section. Removal takes the comment "# theirs" along,
    // as it stands between the header [Velmora] and the next one, while "# mine" stands before the
    // header and stays.
    struct Case {
        const char* before;
        bool set;  // SetLong of [Velmora] Silence Warnings=1, else the section removed
        const char* after;
    } cases[] = {
        {"# mine\n[Other]\nKept=-7\n", true,
         "# mine\n[Other]\nKept=-7\n[Velmora]\nSilence Warnings=1\n"},
        {"[Velmora]\n; note\nSilence Warnings=0\nOther Key=4\n\n[Other]\nKept=-7\n", true,
         "[Velmora]\n; note\nSilence Warnings=1\nOther Key=4\n\n[Other]\nKept=-7\n"},
        {"[Velmora]\r\nA=2\r\n[Other]\r\nKept=-7\r\n", true,
         "[Velmora]\r\nA=2\r\nSilence Warnings=1\r\n[Other]\r\nKept=-7\r\n"},
        {"[Other]\r\nKept=-7\r\n", true, "[Other]\r\nKept=-7\r\n[Velmora]\r\nSilence Warnings=1\r\n"},
        {"# mine\n[Velmora]\nSilence Warnings=1\n# theirs\n[Other]\nKept=-7\n", false,
         "# mine\n[Other]\nKept=-7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        WriteFile(File(), c.before);
        ASSERT_EQ(chmod(File().c_str(), 0644), 0);
        // One host serves all the cases, so the folder is set again once the new file is in place
        // and before anything is read from it.
        host.Prefs().SetDirectory(prefs_dir.path() + "/velmora");
        std::string why;
        if (c.set)
            ASSERT_EQ(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
        else
            ASSERT_TRUE(host.Prefs().RemoveSection("Velmora", &why)) << why;
        EXPECT_EQ(ReadFile(File()), c.after);
        struct stat st {};
        ASSERT_EQ(stat(File().c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits together with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(host.Prefs().All().at("Other").at("Kept"), -7);
    }
}

// Another process's section written since this one read the file is kept.
TEST_F(PreferencesTest, AWriteStartsFromTheFileAsItIsNow) {
    WriteFile(File(), "[Velmora]\nSilence Warnings=0\n");
    // Makes the host read the first version, so that it holds a copy without [Other] when the file
    // changes below.
    EXPECT_TRUE(host.Prefs().Exists("Velmora", "Silence Warnings"));
    WriteFile(File(), "[Velmora]\nSilence Warnings=0\n[Other]\nKept=-7\n");
    ASSERT_EQ(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
    // Writing out the earlier copy would have lost [Other]; its presence shows that the file was
    // read again.
    EXPECT_EQ(ReadFile(File()), "[Velmora]\nSilence Warnings=1\n[Other]\nKept=-7\n");
    EXPECT_EQ(host.Prefs().GetLong("Other", "Kept", 0), -7);
}

// Something other than a regular file at the file's name is never replaced.
TEST_F(PreferencesTest, ATargetThatIsNotARegularFileIsLeftAlone) {
    std::filesystem::create_directories(prefs_dir.path() + "/velmora");
    // Opening a FIFO for reading normally waits for a writer, so a host that did not look at the
    // file type first could hang here.
    ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
    EXPECT_NE(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
    EXPECT_EQ(host.Prefs().TakeWriteFailure(),
              "cannot be read (not a regular file); the file is left as it is");
    std::string why;
    EXPECT_FALSE(host.Prefs().RemoveSection("Velmora", &why));
    struct stat st {};
    // lstat describes the name itself and does not open it, so the check cannot block.
    ASSERT_EQ(lstat(File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(PreferencesTest, FailedWriteChangesNothingAndLeavesNoTemporaryFile) {
    // The file's place is taken by a folder: the rename cannot succeed.
    std::filesystem::create_directories(File());
    EXPECT_NE(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
    // The value must not linger in memory either, or this run would see a setting that the next
    // one lacks.
    EXPECT_FALSE(host.Prefs().Exists("Velmora", "Silence Warnings"));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefs_dir.path() + "/velmora")) {
        (void)entry;
        ++entries;
    }
    // The one entry is the folder that took the file's place.
    EXPECT_EQ(entries, 1u);
}

TEST_F(PreferencesTest, DamagedFileIsReportedTreatedAsEmptyAndNeverRewritten) {
    const std::string damaged[] = {
        "garbage\n",
        "Silence Warnings=1\n",            // outside any section
        "[Velmora\nSilence Warnings=1\n",  // unclosed header
        "[Velmora]\nSilence Warnings=yes\n",
        "[Velmora]\nSilence Warnings=99999999999\n",  // beyond 32 bits
        "[Velmora]\nSilence Warnings=1x\n",
        "[Velmora]\n=1\n",
        std::string("[Velmora]\nSilence Warnings=1\n") + "\x01\x02\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        WriteFile(File(), text);
        host.Prefs().SetDirectory(prefs_dir.path() + "/velmora");
        // Clears the message of the previous case, so the count of one below belongs to this case.
        host.ClearShown();
        A_Boolean exists = true;
        EXPECT_EQ(suite->AEGP_DoesKeyExist(Blob(), "Velmora", "Silence Warnings", &exists),
                  A_Err_NONE);
        EXPECT_FALSE(exists);
        ASSERT_EQ(host.ShownToUser().size(), 1u);
        // The message must name the full path, so that the user can find the damaged file.
        EXPECT_NE(host.ShownToUser()[0].find(File()), std::string::npos);

        // What could be read is not all the file holds: a rewrite would lose the rest.
        EXPECT_NE(suite->AEGP_SetLong(Blob(), "Velmora", "Silence Warnings", 1), A_Err_NONE);
        // Fetches the reason for the refused write; it must name the damage and say that the file
        // was left alone.
        const std::string why = host.Prefs().TakeWriteFailure();
        EXPECT_NE(why.find("is damaged"), std::string::npos) << why;
        EXPECT_NE(why.find("the file is left as it is"), std::string::npos) << why;
        EXPECT_EQ(ReadFile(File()), text);
    }
}

TEST_F(PreferencesTest, NamesThatWouldNotReadBackAreRefused) {
    // An empty key has no name to look up, "a=b" would read back as the key "a", the line break
    // would split the entry in two, and "[x" would look like a section header.
    for (const char* key : {"", "a=b", "line\nbreak", "[x"}) {
        EXPECT_EQ(suite->AEGP_SetLong(Blob(), "Velmora", key, 1), A_Err_PARAMETER) << key;
    }
    // The bracket inside the name would close the section header early, so that it read back as
    // "Vel".
    EXPECT_EQ(suite->AEGP_SetLong(Blob(), "Vel]mora", "k", 1), A_Err_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST(PreferencesFolder, FollowsXdgConfigHomeElseHome) {
    struct Case {
        const char* xdg;  // null: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/velmora"},
        {"relative/cfg", "/home/u", "/home/u/.config/velmora"},  // relative ones are ignored
        {"", "/home/u", "/home/u/.config/velmora"},
        {nullptr, "/home/u", "/home/u/.config/velmora"},
    };
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied at once, because the setenv calls below may invalidate the pointers that getenv
    // returned.
    const std::string keep_xdg = saved_xdg ? saved_xdg : "";
    const std::string keep_home = saved_home ? saved_home : "";
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        // A new host per case, as no folder is set on it and the expected one follows from the
        // environment just prepared.
        standin::Host host;
        EXPECT_EQ(host.Prefs().Directory(), c.expected);
        EXPECT_EQ(host.Prefs().FilePath(), std::string(c.expected) + "/preferences.ini");
    }
    // The pointer serves only to tell whether the variable existed; the value comes from the copy.
    // A variable that was unset is unset again and not left empty.
    if (saved_xdg)
        setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (saved_home)
        setenv("HOME", keep_home.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
