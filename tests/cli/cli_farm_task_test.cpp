// velmora render --task I/N, as a farm's job array runs it: the N tasks
// together write every frame exactly once, bit for bit as one process does;
// a task whose frames fail renders the others, lists the failed ones and
// exits non-zero, and a re-run with --skip-existing completes its chunk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/damaged_images.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 3;

class CliFarmTaskTest : public ::testing::Test {
protected:
    CliFarmTaskTest() : d(dir.path()) {
        // A small sequence whose frames differ.
        for (int f = 1; f <= kFrames; ++f) WriteFrame(f);
    }
    void WriteFrame(int f) {
        Pixels p;
        p.width = p.height = 40;
        p.channels = 4;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool inside = (x - 12 - 4 * f) * (x - 12 - 4 * f) + (y - 20) * (y - 20) < 120;
                p.data.insert(p.data.end(), {0.9f, 0.2f * f, 0.1f, inside ? 1.0f : 0.0f});
            }
        WritePixels(Input(f), p);
    }
    std::string Input(int f) const { return d + "/fg.000" + std::to_string(f) + ".png"; }
    std::vector<std::string> Render(const std::string& out, std::vector<std::string> extra) const {
        std::vector<std::string> args{"render",
                                      "-f",
                                      d + "/fg.####.png",
                                      "-o",
                                      out + "/f.####.exr",
                                      "--frames",
                                      "1-" + std::to_string(kFrames),
                                      "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string Frame(const std::string& out, int f) const {
        return out + "/f.000" + std::to_string(f) + ".exr";
    }

    TempDir dir;
    std::string d;
};

TEST_F(CliFarmTaskTest, TheTasksWriteEveryFrameOnceAsOneProcessDoes) {
    fs::create_directory(d + "/whole");
    ASSERT_EQ(RunVelmora(Render(d + "/whole", {}), d).code, 0);
    for (int tasks : {2, 5}) {  // fewer tasks than frames, and more
        SCOPED_TRACE(std::to_string(tasks) + " tasks");
        std::vector<std::unique_ptr<VelmoraProcess>> runs;
        for (int i = 1; i <= tasks; ++i) {
            const std::string out = d + "/n" + std::to_string(tasks) + "t" + std::to_string(i);
            fs::create_directory(out);
            runs.push_back(std::make_unique<VelmoraProcess>(
                Render(out, {"--task", std::to_string(i) + "/" + std::to_string(tasks)}), d,
                "task" + std::to_string(i)));
        }
        std::map<int, int> writers;  // frame -> tasks that wrote it
        for (int i = 1; i <= tasks; ++i) {
            const RunResult r = runs[size_t(i - 1)]->Wait();
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string out = d + "/n" + std::to_string(tasks) + "t" + std::to_string(i);
            for (int f = 1; f <= kFrames; ++f) {
                if (!fs::exists(Frame(out, f))) continue;
                ++writers[f];
                EXPECT_TRUE(ReadPixels(Frame(out, f)).data == ReadPixels(Frame(d + "/whole", f)).data)
                    << "frame " << f;
            }
        }
        for (int f = 1; f <= kFrames; ++f) EXPECT_EQ(writers[f], 1) << "frame " << f;
    }
    for (const char* task : {"0/4", "5/4", "1/0", "1/4/2", "2", "a/b", "1/1000001"}) {
        const RunResult bad = RunVelmora(Render(d + "/whole", {"--task", task}), d);
        EXPECT_EQ(bad.code, 2) << task;
        EXPECT_EQ(bad.err.rfind("velmora: --task: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find(task), std::string::npos) << bad.err;
    }
}

TEST_F(CliFarmTaskTest, FailedFramesAreListedAndARerunCompletesTheChunk) {
    // A damaged frame and a missing one fail alone, the first frame of the
    // chunk included; so does one whose colour profile would have the image
    // library read past it, which once ended the whole task.
    enum class Fault { kNotAnImage, kMissing, kDamagedProfile };
    const struct {
        const char* name;
        int frame;
        Fault fault;
    } cases[] = {{"damaged", 2, Fault::kNotAnImage},
                 {"missing", 2, Fault::kMissing},
                 {"first missing", 1, Fault::kMissing},
                 {"damaged colour profile", 2, Fault::kDamagedProfile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = d + "/out" + std::to_string(&c - cases);
        fs::create_directory(out);
        if (c.fault == Fault::kMissing)
            fs::remove(Input(c.frame));
        else if (c.fault == Fault::kNotAnImage)
            std::ofstream(Input(c.frame), std::ios::binary | std::ios::trunc) << "not an image";
        else
            ASSERT_TRUE(WriteWithIccProfile(Input(c.frame), IccProfileWithAOneByteTag()));
        const RunResult failed = RunVelmora(Render(out, {"--task", "1/1"}), d);
        EXPECT_EQ(failed.code, 1);
        EXPECT_NE(failed.err.find("velmora: " + Input(c.frame) + ": "), std::string::npos)
            << failed.err;
        const std::string last = failed.err.substr(failed.err.rfind('\n', failed.err.size() - 2) + 1);
        EXPECT_EQ(last, "velmora: task 1/1: 1 of 3 frames failed: " + std::to_string(c.frame) + "\n")
            << failed.err;
        // The frames that could be rendered were.
        for (int f = 1; f <= kFrames; ++f) EXPECT_EQ(fs::exists(Frame(out, f)), f != c.frame) << f;
        EXPECT_TRUE(FilesContaining(out, ".velmora-").empty());

        const int kept = c.frame == 1 ? 2 : 1;
        struct stat before {};
        stat(Frame(out, kept).c_str(), &before);
        WriteFrame(c.frame);
        const RunResult again = RunVelmora(Render(out, {"--task", "1/1", "--skip-existing"}), d);
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_TRUE(fs::exists(Frame(out, c.frame)));
        struct stat after {};
        stat(Frame(out, kept).c_str(), &after);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
}

// The task's last line says which chunk it was and what it wrote.
TEST_F(CliFarmTaskTest, TheSummaryNamesTheTasksFrames) {
    std::vector<std::string> args = Render(d + "/o", {"--task", "2/2"});
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    fs::create_directory(d + "/o");
    const RunResult r = RunVelmora(args, d);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("task 2/2: frames 2-3: 2 frames written, 0 skipped, ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace velmora_test
