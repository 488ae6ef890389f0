// The command as `cmake --install` lays it out: it finds its module from its
// own folder wherever the prefix lies, with no --plugin and no environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// Installs the build tree once into a temporary prefix and checks the result as a user would meet
// it. The tests look for the expected files, follow the README's links, and run the installed
// command in place, from a copied prefix and without its module. The prefix is shared by all of
// them, so whatever a test writes goes into its own temporary folder. The install's exit code and
// output are kept, and each test checks the code before its body runs.
class CliInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installed_ = new TempDir;
        const RunResult r =
            RunProgram(VELMORA_CMAKE_COMMAND,
                       {"--install", VELMORA_BINARY_DIR, "--prefix", installed_->path() + "/prefix"},
                       installed_->path());
        // Only recorded here; SetUp turns a failure into a message that carries the install's own
        // output.
        install_code_ = r.code;
        install_output_ = r.out + r.err;
    }
    static void TearDownTestSuite() {
        delete installed_;
        installed_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a broken install is reported
    // as such and not as a series of missing files.
    void SetUp() override { ASSERT_EQ(install_code_, 0) << install_output_; }

    // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences installed_.
    static std::string Prefix() { return installed_->path() + "/prefix"; }

    // Static because GoogleTest builds a new fixture object for each test, while the install has
    // to outlast them all.
    static TempDir* installed_;
    static int install_code_;
    static std::string install_output_;
    TempDir dir;
};

TempDir* CliInstallTest::installed_ = nullptr;
// Starts as a failure, so only an install that ran and returned 0 lets the tests proceed.
int CliInstallTest::install_code_ = -1;
std::string CliInstallTest::install_output_;

// Relative to the prefix: it is joined with "/" as text and with the path operator, where an
// absolute path would replace the left side.
const std::string kModuleDir = VELMORA_INSTALL_PLUGINDIR;

TEST_F(CliInstallTest, PutsEachFileWhereTheCommandAndItsUsersLookForIt) {
    // A list of what must be there; other installed files do not fail the test.
    std::vector<std::string> expected = {
        "bin/velmora",
        kModuleDir + "/Velmora.so",
        kModuleDir + "/Velmora.pipl",
        "share/doc/velmora/README.md",
        "share/doc/velmora/docs/contact-sheet.png",
        "share/velmora/examples/foreground.png",
        "share/velmora/examples/background.jpg",
        "share/velmora/examples/CREDITS.md",
        "share/velmora/examples/background.png",
        "share/velmora/examples/light-wrap.mlt",
        "share/velmora/examples/light-wrap.kdenlive",
        "share/velmora/examples/presets/thin-soft-rim.json",
        "share/velmora/examples/presets/hot-rim.json",
        "share/velmora/examples/presets/deep-glow.json",
        "share/doc/velmora/docs/preset-hot-rim.png",
    };
    // The man page and the Windows module are expected only where the build made them.
    if (VELMORA_MAN_PAGE_BUILT) expected.push_back("share/man/man1/velmora.1.gz");
    if (VELMORA_WINDOWS_MODULE_BUILT) expected.push_back(kModuleDir + "/Velmora.aex");
    // Render-farm job templates, however many the tree has.
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and no template is then expected.
    for (const auto& e : fs::directory_iterator(VELMORA_SOURCE_DIR "/scripts/farm", ec))
        if (e.path().extension() == ".sbatch")
            expected.push_back("share/velmora/farm/" + e.path().filename().string());
    for (const std::string& file : expected)
        EXPECT_TRUE(fs::is_regular_file(Prefix() + "/" + file)) << file;
    EXPECT_EQ(fs::status(Prefix() + "/bin/velmora").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

// The relative links of a Markdown file: inline [text](target) and
// reference definitions [label]: target, without the place in the page.
std::vector<std::string> RelativeLinks(const std::string& markdown) {
    // Group 1 holds an inline target, group 2 a reference definition's. In
    // [guide](docs/farm.md#jobs "Jobs") group 1 is docs/farm.md#jobs, the title being matched but
    // not captured. A definition's match stops before its newline, which the next line's
    // definition needs for its own start.
    static const std::regex link(R"(\]\(([^ )]+)[^)]*\)|(?:^|\n) {0,3}\[[^\]]+\]: +([^ \n]+))");
    // A target that starts with a scheme, such as mailto:, is not a file of the install.
    static const std::regex web("^[A-Za-z][A-Za-z0-9+.-]*:");
    std::vector<std::string> links;
    for (std::sregex_iterator it(markdown.begin(), markdown.end(), link), end; it != end; ++it) {
        std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        // docs/farm.md#jobs becomes docs/farm.md, a bare #jobs becomes empty and is dropped below,
        // and without a '#' find returns npos, which keeps the whole target.
        target = target.substr(0, target.find('#'));
        if (!target.empty() && !std::regex_search(target, web)) links.push_back(target);
    }
    return links;
}

// A user reading the installed README can open everything it points to,
// and everything those documents point to.
TEST_F(CliInstallTest, EveryLinkOfTheInstalledReadmeLeadsToAnInstalledFile) {
    const fs::path readme = fs::path(Prefix()) / "share/doc/velmora/README.md";
    ASSERT_TRUE(fs::is_regular_file(readme));
    // Holds every target met so far, the README included, so documents that link each other do not
    // keep the loop going.
    std::set<fs::path> seen{readme};
    std::vector<fs::path> pending{readme};
    while (!pending.empty()) {
        const fs::path document = pending.back();
        pending.pop_back();
        for (const std::string& link : RelativeLinks(ReadText(document.string()))) {
            // Links count from the folder of the document that holds them. Normalising makes
            // ../README.md in docs/farm.md the same path as the README already in seen.
            const fs::path target = (document.parent_path() / link).lexically_normal();
            // Also reports a missing target once, at the first link to it.
            if (!seen.insert(target).second) continue;
            EXPECT_TRUE(fs::is_regular_file(target)) << document << " links " << link;
            // The check is repeated because EXPECT_TRUE does not stop the test, and a missing
            // document must not be read.
            if (target.extension() == ".md" && fs::is_regular_file(target)) pending.push_back(target);
        }
    }
    // The README links documents of its own: the farm guide among them.
    EXPECT_TRUE(seen.count(readme.parent_path() / "docs/farm.md"));
}

TEST_F(CliInstallTest, InstalledCommandReportsItsVersionAndTheModulesItLoaded) {
    const RunResult r = RunProgram(Prefix() + "/bin/velmora", {"--version"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    // The full module path is compared, so a module loaded from any other place fails.
    EXPECT_EQ(r.out, "velmora " VELMORA_VERSION "\nplug-in Velmora 1.0.0 develop, build 1 (" +
                         Prefix() + "/" + kModuleDir + "/Velmora.so)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliInstallTest, AMovedPrefixStillRendersTheInstalledExamples) {
    const std::string moved = dir.path() + "/elsewhere";
    // Copied, not moved, because the other tests still need the shared prefix.
    fs::copy(Prefix(), moved, fs::copy_options::recursive);
    const std::string velmora = moved + "/bin/velmora";
    const std::string examples = moved + "/share/velmora/examples/";

    const RunResult params = RunProgram(velmora, {"params"}, dir.path());
    ASSERT_EQ(params.code, 0) << params.err;
    EXPECT_NE(params.out.find("Wrap Width"), std::string::npos) << params.out;
    const RunResult about = RunProgram(velmora, {"about"}, dir.path());
    ASSERT_EQ(about.code, 0) << about.err;
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(about.out.rfind("Velmora v1.0\n", 0), 0u) << about.out;
    const RunResult pipl = RunProgram(velmora, {"pipl"}, dir.path());
    ASSERT_EQ(pipl.code, 0) << pipl.err;
    EXPECT_NE(pipl.out.find("\"Velmora\""), std::string::npos) << pipl.out;

    const std::string out = dir.path() + "/final.png";
    const RunResult render = RunProgram(velmora,
                                        {"render", "-q", "-f", examples + "foreground.png", "-b",
                                         examples + "background.jpg", "-o", out},
                                        dir.path());
    ASSERT_EQ(render.code, 0) << render.err;
    const Pixels foreground = ReadPixels(examples + "foreground.png");
    const Pixels written = ReadPixels(out);
    // The size comparisons mean something only once the output has been read back.
    ASSERT_TRUE(written.Valid());
    EXPECT_EQ(written.width, foreground.width);
    EXPECT_EQ(written.height, foreground.height);

    // A preset names the effect, which the command reads from the installed
    // resource description.
    const RunResult look = RunProgram(
        velmora,
        {"render", "-q", "-f", examples + "foreground.png", "-b", examples + "background.jpg", "-o",
         dir.path() + "/look.png", "--preset", examples + "presets/thin-soft-rim.json"},
        dir.path());
    EXPECT_EQ(look.code, 0) << look.err;
    const RunResult saved = RunProgram(
        velmora, {"params", "--save-preset", dir.path() + "/saved.json", "--set", "Wrap Width=30"},
        dir.path());
    EXPECT_EQ(saved.code, 0) << saved.err;
}

TEST_F(CliInstallTest, ACommandWithoutItsModuleSaysWhereItLooked) {
    const std::string lone = dir.path() + "/bin/velmora";
    fs::create_directories(dir.path() + "/bin");
    // Only the executable is copied, so neither place it searches holds a module.
    fs::copy_file(Prefix() + "/bin/velmora", lone);
    for (const char* command : {"--version", "about"}) {
        SCOPED_TRACE(command);
        const RunResult r = RunProgram(lone, {command}, dir.path());
        EXPECT_EQ(r.code, 1);
        // The two places are the command's own folder and the module folder under the parent of
        // bin: for a command in T/bin, T/bin/Velmora.so and then Velmora.so in T's module folder.
        EXPECT_EQ(r.err, "velmora: plug-in module: neither " + dir.path() + "/bin/Velmora.so nor " +
                             (fs::path(dir.path()) / kModuleDir / "Velmora.so").string() +
                             " exists (give its path with --plugin)\n");
    }
}

}  // namespace
}  // namespace velmora_test
