// The stand-in host's temporary files (the preferences file's) against links
// a neighbour on the same machine could plant at their names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "standin/unique_file.h"
#include "support/child_process.h"
#include "support/known_name_part.h"
#include "support/temp_dir.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class UniqueFileTest : public ::testing::Test {
protected:
    UniqueFileTest() { std::ofstream(victim) << "keep me"; }

    void ExpectVictimUntouched() {
        EXPECT_EQ(ReadText(victim), "keep me");
        EXPECT_FALSE(fs::exists(fs::symlink_status(absent))) << "made through a dangling link";
    }

    TempDir dir;
    const std::string d = dir.path();
    const std::string victim = d + "/victim";
    const std::string absent = d + "/absent";  // where a dangling link points
    struct Planted {
        const char* what;
        std::string points_to;
    };
    const Planted planted[2] = {{"a link to a file", victim}, {"a dangling link", absent}};
};

// A name taken by anything, a link to nothing included, is refused as taken,
// and nothing is written or made through the link.
TEST_F(UniqueFileTest, CreateExclusiveRefusesALinkAtThePath) {
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        const std::string path = d + "/planted";
        fs::create_symlink(p.points_to, path);
        errno = 0;
        const int fd = standin::CreateExclusive(path, 0644);
        const int why = errno;
        if (fd >= 0) {
            (void)!write(fd, "x", 1);
            close(fd);
        }
        EXPECT_LT(fd, 0);
        EXPECT_EQ(why, EEXIST) << std::strerror(why);
        EXPECT_TRUE(IsLink(path));
        ExpectVictimUntouched();
        fs::remove(path);
    }
}

// A link planted at the name drawn first, as the preferences file's writer
// names its temporary, makes the writer draw another name; the link stays.
TEST_F(UniqueFileTest, ALinkAtTheFirstNameDrawnIsSteppedAround) {
    const std::string before = d + "/.preferences.ini.", after = ".tmp";
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        const std::string planted_at = before + KnownFirstNamePart::kFirst + after;
        fs::create_symlink(p.points_to, planted_at);
        KnownFirstNamePart names;
        std::string path;
        const int fd = standin::CreateUniqueFile(before, after, 0600, &path, names.Source());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(write(fd, "new", 3), 3);
        close(fd);
        ASSERT_EQ(names.Drawn().size(), 2u) << "the planted name was not tried first";
        EXPECT_EQ(path, before + names.Drawn()[1] + after);
        EXPECT_TRUE(IsRegularFile(path));
        EXPECT_EQ(ReadText(path), "new");
        EXPECT_TRUE(IsLink(planted_at));
        ExpectVictimUntouched();
        fs::remove(path);
        fs::remove(planted_at);
    }
}

}  // namespace
}  // namespace velmora_test
