// A real render farm: a single-node Slurm cluster started for the test runs
// the job-array template (scripts/farm/velmora-array.sbatch), and every frame
// its tasks write equals the single-process render bit for bit. A task
// cancelled mid-render leaves only finished frames, and the array submitted
// again with --skip-existing completes the sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "support/needs.h"
#include "support/slurm_cluster.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 12;
constexpr int kTasks = 4;

std::string FrameName(const std::string& stem, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", frame);
    return stem + "." + number + ".exr";
}

class FarmSlurmTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELMORA_NEEDS(SlurmCluster::Installed(),
                      "Slurm is not installed (scripts/install-deps.sh installs it)");
        // slurmd starts each job as its user; CI runs as root.
        VELMORA_NEEDS(getuid() == 0, "slurmd needs root to start jobs");
        d = dir.path();
        // A foreground sequence whose frames differ: the example moved along.
        const Pixels example = ReadPixels(ExampleFile("foreground.png"));
        ASSERT_TRUE(example.Valid());
        for (int f = 1; f <= kFrames; ++f) {
            Pixels frame = example;
            const int shift = 9 * f;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    for (int c = 0; c < frame.channels; ++c)
                        frame.data[(size_t(y) * frame.width + x) * frame.channels + c] =
                            example.At((x + shift) % frame.width, y, c);
            char name[32];
            std::snprintf(name, sizeof name, "/fg.%04d.png", f);
            WritePixels(d + name, frame);
        }
        // The single-process render every farm frame must equal.
        fs::create_directory(d + "/reference");
        const RunResult r = RunVelmora(Join(Scene(), {"-o", d + "/reference/ref.####.exr"}), d);
        ASSERT_EQ(r.code, 0) << r.err;

        cluster = std::make_unique<SlurmCluster>(d + "/slurm");
        fs::create_directory(d + "/slurm");
        std::string why;
        ASSERT_TRUE(cluster->Start(kTasks, &why)) << why;
    }

    static std::vector<std::string> Join(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    std::vector<std::string> Scene() const {
        return {"render",
                "-f",
                d + "/fg.####.png",
                "-b",
                ExampleFile("background.jpg"),
                "--frames",
                "1-" + std::to_string(kFrames),
                "--quiet"};
    }

    // sbatch of the template with the job array's tasks rendering into
    // `out`; the tasks run velmora as the tests do (preferences in the
    // test's folder, sanitizer options).
    std::unique_ptr<ChildProcess> Submit(const std::string& out, const std::string& tag, bool wait,
                                         int tasks, const std::vector<std::string>& extra = {},
                                         const std::vector<std::string>& extra_env = {}) {
        std::vector<std::string> argv{SlurmCluster::Program("sbatch"),
                                      "--parsable",
                                      "--array=1-" + std::to_string(tasks),
                                      "--cpus-per-task=1",
                                      "--chdir=" + d,
                                      "--output=" + d + "/" + tag + "-%A_%a.log",
                                      "--export=ALL"};
        if (wait) argv.push_back("--wait");
        argv.push_back(std::string(VELMORA_SOURCE_DIR) + "/scripts/farm/velmora-array.sbatch");
        std::vector<std::string> scene = Scene();
        scene.erase(scene.begin());  // the template says "render" itself
        argv = Join(Join(argv, scene), {"-o", out + "/f.####.exr", "--threads", "1"});
        argv = Join(argv, extra);
        std::vector<std::string> env = VelmoraProcess::Environment(d);
        env.push_back("VELMORA=" + VelmoraBinary());
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return cluster->StartClient(argv, tag, env);
    }

    // The frames in `out` that equal the reference, and whether anything
    // else is there (a temporary file, a frame that differs).
    std::vector<int> MatchingFrames(const std::string& out, std::string* other) const {
        std::vector<int> frames;
        for (const auto& e : fs::directory_iterator(out)) {
            const std::string name = e.path().filename().string();
            int f = 0;
            if (std::sscanf(name.c_str(), "f.%04d.exr", &f) != 1 || FrameName("f", f) != name) {
                *other += name + " ";
                continue;
            }
            const Pixels got = ReadPixels(e.path().string());
            const Pixels want = ReadPixels(d + "/reference/" + FrameName("ref", f));
            if (got.Valid() && got.width == want.width && got.height == want.height &&
                got.data == want.data)
                frames.push_back(f);
            else
                *other += name + "(differs) ";
        }
        std::sort(frames.begin(), frames.end());
        return frames;
    }

    std::string Logs(const std::string& tag) const {
        std::string all;
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().filename().string().rfind(tag + "-", 0) == 0)
                all += e.path().filename().string() + ":\n" + ReadText(e.path().string());
        return all + cluster->Logs();
    }

    TempDir dir;
    std::string d;
    std::unique_ptr<SlurmCluster> cluster;
};

std::vector<int> AllFrames() {
    std::vector<int> all;
    for (int f = 1; f <= kFrames; ++f) all.push_back(f);
    return all;
}

TEST_F(FarmSlurmTest, AJobArrayWritesEveryFrameAsOneProcessDoes) {
    const std::string out = d + "/farm";
    fs::create_directory(out);
    const RunResult r = Submit(out, "array", true, kTasks)->Wait();
    ASSERT_EQ(r.code, 0) << r.err << Logs("array");
    std::string other;
    EXPECT_EQ(MatchingFrames(out, &other), AllFrames()) << Logs("array");
    EXPECT_EQ(other, "");
}

TEST_F(FarmSlurmTest, ACancelledTaskLeavesFinishedFramesAndAResubmissionCompletes) {
    const std::string out = d + "/farm";
    fs::create_directory(out);
    // Two tasks of six frames. Task 2 renders frames 7-12; its writer is
    // held once frame 8's temporary file exists, until the cancel's signal,
    // so the cancel comes mid-write with frames 9-12 to go, whatever the
    // machine's load.
    const RunResult submitted =
        Submit(out, "first", false, 2, {}, {"VELMORA_HOLD_OUTPUT=" + out + "/" + FrameName("f", 8)})
            ->Wait();
    ASSERT_EQ(submitted.code, 0) << submitted.err;
    const std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));

    const std::string held = "." + FrameName("f", 8).substr(0, 6) + ".velmora-";
    ASSERT_TRUE(SlurmCluster::WaitFor([&] { return !FilesContaining(out, held).empty(); },
                                      std::chrono::seconds(120)))
        << Logs("first");
    ASSERT_EQ(cluster->Client({SlurmCluster::Program("scancel"), job + "_2"}).code, 0);
    ASSERT_TRUE(SlurmCluster::WaitFor(
        [&] {
            const RunResult q = cluster->Client({SlurmCluster::Program("squeue"), "-h", "-j", job});
            return q.code == 0 && q.out.empty();
        },
        std::chrono::seconds(120)))
        << Logs("first");
    const RunResult state =
        cluster->Client({SlurmCluster::Program("scontrol"), "show", "job", job + "_2"});
    EXPECT_NE(state.out.find("JobState=CANCELLED"), std::string::npos) << state.out;

    // Only finished frames: no temporary file, every frame there is whole,
    // the other task's chunk complete and the cancelled task's not.
    std::string other;
    const std::vector<int> before = MatchingFrames(out, &other);
    EXPECT_EQ(other, "") << Logs("first");
    // Task 2's frame under way when it was cancelled was finished.
    for (int f : {1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_NE(std::find(before.begin(), before.end(), f), before.end()) << f;
    EXPECT_LT(before.size(), size_t(kFrames)) << "task 2 finished before it was cancelled";
    std::map<int, timespec> written;
    for (int f : before) {
        struct stat st {};
        stat((out + "/" + FrameName("f", f)).c_str(), &st);
        written[f] = st.st_mtim;
    }

    const RunResult again = Submit(out, "again", true, 2, {"--skip-existing"})->Wait();
    ASSERT_EQ(again.code, 0) << again.err << Logs("again");
    other.clear();
    EXPECT_EQ(MatchingFrames(out, &other), AllFrames()) << Logs("again");
    EXPECT_EQ(other, "");
    // The frames that were finished were left alone.
    for (const auto& [f, when] : written) {
        struct stat st {};
        stat((out + "/" + FrameName("f", f)).c_str(), &st);
        EXPECT_TRUE(st.st_mtim.tv_sec == when.tv_sec && st.st_mtim.tv_nsec == when.tv_nsec) << f;
    }
}

}  // namespace
}  // namespace velmora_test
