// Sequences as compositors write them: '#' and '@' (a digit each) and %04d
// in names, frame lists and steps in --frames, outputs padded as their
// pattern says; a pattern no file matches is answered with the one that would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// Runs the velmora command on six small numbered frames and checks either the exact set of files
// it writes or the single line with which it refuses. Each test is a table of cases whose
// arguments write the test's folder as "@/", which Expand turns into the real path. All processes
// of a test are started before the first is awaited and share that folder. Cases that write
// therefore need output names with distinct first two characters, while the refused ones can share
// one name.
class CliSequencePatternsTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir.path();
        Pixels p;
        p.width = p.height = 16;
        p.channels = 4;
        p.data.assign(16 * 16 * 4, 0.5f);
        // The refusal messages quote this range, "plate.0001.png to plate.0006.png, 6 files", so
        // the count and the four-digit padding must change together with them.
        for (int n = 1; n <= 6; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/plate.%04d.png", n);
            WritePixels(d + name, p);
        }
    }
    // Replaces only the '@' and keeps the slash, so "@/a.@@@@@.png" keeps its five digit marks.
    // The search restarts at the beginning each time, so it ends only if the folder's path does
    // not itself contain "@/".
    std::string Expand(std::string text) const {
        for (size_t p; (p = text.find("@/")) != std::string::npos;) text.replace(p, 1, d);
        return text;
    }
    TempDir dir;
    std::string d;
};

TEST_F(CliSequencePatternsTest, PatternsAndFrameListsRenderTheFramesNamed) {
    struct Case {
        std::vector<std::string> args;
        // In sorted order, since it is compared whole with a sorted listing. Its size is also the
        // count expected in the summary: "5-6,1,3,3" lists five frames but four distinct ones,
        // hence "4 frames written".
        std::vector<std::string> written;
    } cases[] = {
        {{"-f", "@/plate.####.png", "-o", "@/a.@@@@@.png", "--frames", "1-5x2"},
         {"a.00001.png", "a.00003.png", "a.00005.png"}},
        {{"-f", "@/plate.@@@@.png", "-o", "@/b.%03d.png", "--frames", "5-6,1,3,3"},
         {"b.001.png", "b.003.png", "b.005.png", "b.006.png"}},
        {{"-f", "@/plate.%04d.png", "-o", "@/c.#.png"},
         {"c.1.png", "c.2.png", "c.3.png", "c.4.png", "c.5.png", "c.6.png"}},
    };
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        std::vector<std::string> args{"render", "--foreground-collapse"};
        for (const std::string& a : cases[k].args) args.push_back(Expand(a));
        runs.push_back(std::make_unique<VelmoraProcess>(args, d, "case" + std::to_string(k)));
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].written.front());
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, 0) << r.err;
        // A frame listed twice is rendered once.
        EXPECT_EQ(
            r.out.rfind(std::to_string(cases[k].written.size()) + " frames written, 0 skipped, ", 0),
            0u)
            << r.out;
        // The case's own outputs: another case's temporary name may hold the
        // same letters.
        const std::string prefix = cases[k].written.front().substr(0, 2);
        std::vector<std::string> written;
        for (const std::string& name : FilesContaining(d, prefix))
            if (name.rfind(prefix, 0) == 0) written.push_back(name);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, cases[k].written);
    }
}

TEST_F(CliSequencePatternsTest, APatternNoFileMatchesNamesTheOneThatWould) {
    struct Case {
        std::vector<std::string> args;
        // 1 where no file fits the pattern, 2 where the --frames text itself is rejected.
        int code;
        // Looked for anywhere in the error output after Expand, so a case may give just part of
        // the line.
        const char* message;
    } cases[] = {
        {{"-f", "@/plate.###.png", "-o", "@/o.#.png"},
         1,
         "velmora: @/plate.###.png: no files match the pattern; @/plate.####.png would match "
         "plate.0001.png to plate.0006.png, 6 files"},
        {{"-f", "@/plates.@@@@.png", "-o", "@/o.#.png"},
         1,
         "no files match the pattern; @/plate.@@@@.png would match plate.0001.png"},
        {{"-f", "@/plate.%03d.png", "-o", "@/o.#.png", "--frames", "1-2"},
         1,
         "velmora: @/plate.%03d.png: no file of frames 1-2; @/plate.%04d.png would match "
         "plate.0001.png to plate.0006.png, 6 files"},
        {{"-f", "@/plate.####.png", "-o", "@/o.#.png", "--frames", "1-6x0"},
         2,
         "velmora: --frames: expected a step of 1 or more after 'x', got '1-6x0'"},
        {{"-f", "@/plate.####.png", "-o", "@/o.#.png", "--frames", "2x2"},
         2,
         "velmora: --frames: a step needs a range (A-BxS), got '2x2'"},
        {{"-f", "@/plate.####.png", "-o", "@/o.#.png", "--frames", "1,,3"},
         2,
         "velmora: --frames: expected A, A-B or A-BxS, separated by commas"},
    };
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < std::size(cases); ++k) {
        std::vector<std::string> args{"render"};
        for (const std::string& a : cases[k].args) args.push_back(Expand(a));
        runs.push_back(std::make_unique<VelmoraProcess>(args, d, "case" + std::to_string(k)));
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, cases[k].code);
        EXPECT_NE(r.err.find(Expand(cases[k].message)), std::string::npos) << r.err;
        // One newline in total: the refusal is one line, with no second message beside it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Checked only after every process has ended, because all the cases name the same output
    // pattern.
    EXPECT_TRUE(FilesContaining(d, "o.").empty());
}

}  // namespace
}  // namespace velmora_test
