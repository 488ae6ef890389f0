// A render killed outright (SIGKILL: a farm's pre-emption, an out-of-memory
// kill) cannot remove its temporary file; the next run over the same targets
// does, and touches nothing else: not another target's, not a live process's
// (one that holds its lock, in whatever PID namespace), not another host's,
// not a name it would not give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "driver/atomic_output.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

std::string HostName() {
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

// The id of a process that has come and gone.
pid_t GonePid() {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> names = FilesContaining(dir, ".velmora-");
    std::sort(names.begin(), names.end());
    return names;
}

class CliKilledRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir.path();
        fg = ExampleFile("foreground.png");
        bg = ExampleFile("background.jpg");
    }
    TempDir dir;
    std::string d, fg, bg;
};

TEST_F(CliKilledRenderTest, StaleTemporariesOfItsOwnTargetsGoAndNothingElse) {
    const std::string out = d + "/seq";
    fs::create_directory(out);
    // A finished sequence: the run below has nothing to render, only to
    // look at what lies beside its targets.
    ASSERT_EQ(
        RunVelmora({"render", "-f", fg, "-o", out + "/o.####.exr", "--frames", "1-3", "-q"}, d).code,
        0);
    const std::string host = HostName();
    const std::string gone = std::to_string(GonePid());
    const std::string alive = std::to_string(getpid());  // this test, alive and older
    struct Decoy {
        std::string name;
        bool removed;
        bool folder = false;
        bool written_long_ago = false;  // before the live process started
        // Its writer holds the lock on it, as one of another PID namespace
        // (a container sharing the folder and the host name) does: there,
        // the id in its name means another process or none.
        bool locked = false;
    } decoys[] = {
        {".o.0002.velmora-" + host + "-" + gone + "-0.exr", true},
        {".o.0003.velmora-" + host + "-" + gone + "-17.exr", true},
        // A live process's id, but it started after the file was written:
        // the id was reused, the writer is gone.
        {".o.0001.velmora-" + host + "-" + alive + "-3.exr", true, false, true},
        {".o.0002.velmora-" + host + "-" + alive + "-1.exr", false},
        {".o.0002.velmora-elsewhere-" + gone + "-2.exr", false},
        {".o.0004.velmora-" + host + "-" + gone + "-0.exr", false},  // not a target
        {".o.0002.velmora-" + host + "-" + gone + "-0.png", false},
        {"o.0002.velmora-" + host + "-" + gone + "-0.exr", false},
        {".o.0002.velmora-" + host + "-" + gone + "-x.exr", false},
        {".o.0002.velmora-" + host + "-" + gone + ".exr", false},
        {".o.0002.velmora-" + host + "-99999999999-0.exr", false},
        {".o.0002.velmora-" + gone + "-0.exr", false},  // no host
        {".o.0002.exr.velmora-" + host + "-" + gone + "-0", false},
        {".p.0002.velmora-" + host + "-" + gone + "-0.exr", false},
        {".o.0003.velmora-" + host + "-" + gone + "-5.exr", false, true},
        {".o.0003.velmora-" + host + "-" + gone + "-a.exr", false, false, false, true},
        {".o.0001.velmora-" + host + "-" + alive + "-b.exr", false, false, true, true},
    };
    std::vector<int> writers;  // the descriptors holding the locks, open until the run is done
    for (const Decoy& decoy : decoys) {
        const std::string path = out + "/" + decoy.name;
        if (decoy.folder) {
            fs::create_directory(path);
        } else {
            std::ofstream(path) << "partial";
        }
        if (decoy.written_long_ago) {
            const struct timeval times[2] = {{978307200, 0}, {978307200, 0}};  // 2001
            ASSERT_EQ(utimes(path.c_str(), times), 0);
        }
        if (decoy.locked) {
            writers.push_back(open(path.c_str(), O_WRONLY | O_CLOEXEC));
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(writers.back(), F_OFD_SETLK, &lock), 0) << std::strerror(errno);
        }
    }
    const RunResult r = RunVelmora(
        {"render", "-f", fg, "-o", out + "/o.####.exr", "--frames", "1-3", "--skip-existing"}, d);
    for (int fd : writers) close(fd);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const Decoy& decoy : decoys) {
        SCOPED_TRACE(decoy.name);
        EXPECT_EQ(fs::exists(out + "/" + decoy.name), !decoy.removed);
    }
    // The other host's file is named to the user, once; nothing else is said
    // but that there is nothing to render.
    EXPECT_NE(r.err.find("/.o.0002.velmora-elsewhere-" + gone +
                         "-2.exr: left in place: a temporary file of a run on another host"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

// The type of the lock another open of `path` sees held on it: F_UNLCK when
// none is.
short LockSeenOn(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool asked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0;
    if (fd >= 0) close(fd);
    return asked ? lock.l_type : short(-1);
}

TEST_F(CliKilledRenderTest, AWriterHoldsTheLockOnItsTemporaryUntilTheFileIsInPlace) {
    const std::string target = d + "/o.exr";
    {
        velmora_driver::TempOutput temp(target);
        EXPECT_EQ(LockSeenOn(temp.Path()), F_WRLCK);
        ASSERT_EQ(write(temp.Descriptor(), "frame", 5), 5);
        EXPECT_EQ(LockSeenOn(temp.Path()), F_WRLCK);
        temp.Commit();
    }
    EXPECT_EQ(LockSeenOn(target), F_UNLCK) << "the finished file is still locked";
    std::string removed;
    {
        velmora_driver::TempOutput temp(d + "/p.exr");
        removed = temp.Path();
        EXPECT_EQ(LockSeenOn(removed), F_WRLCK);
    }
    EXPECT_FALSE(fs::exists(removed));
}

// Waits for a temporary file to be created in `dir` (the watch made before
// the process started) and kills the process at once: mid-write.
bool KillOnFirstTemporary(int watch_fd, VelmoraProcess& p) {
    alignas(inotify_event) char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && !p.Finished()) {
        pollfd pfd{watch_fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        const ssize_t n = read(watch_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len && std::string(event->name).find(".velmora-") != std::string::npos) {
                p.Signal(SIGKILL);
                return true;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

TEST_F(CliKilledRenderTest, ARenderKilledMidFrameResumesAndLeavesNoTemporary) {
    const std::string clean = d + "/clean", killed = d + "/killed";
    fs::create_directory(clean);
    fs::create_directory(killed);
    const std::vector<std::string> frames{"--frames", "1-8"};
    auto render = [&](const std::string& folder, bool resume) {
        std::vector<std::string> args{"render", "-f", fg, "-b", bg, "-o", folder + "/o.####.exr",
                                      "-q"};
        args.insert(args.end(), frames.begin(), frames.end());
        if (resume) args.push_back("--skip-existing");
        return args;
    };
    VelmoraProcess reference(render(clean, false), d, "clean");

    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, killed.c_str(), IN_CREATE), 0);
    // Killed as soon as it starts writing a frame, until a kill lands before
    // the rename and leaves the temporary file behind.
    int kills = 0;
    bool left = false;
    for (int attempt = 0; attempt < 20 && !left; ++attempt) {
        VelmoraProcess p(render(killed, true), d, "killed" + std::to_string(attempt));
        ASSERT_TRUE(p.Started());
        const bool signalled = KillOnFirstTemporary(watch, p);
        const RunResult r = p.Wait();
        if (!signalled) break;  // it finished before a frame was caught
        ++kills;
        EXPECT_EQ(r.code, 128 + SIGKILL) << r.err;
        left = !Temporaries(killed).empty();
    }
    close(watch);
    ASSERT_TRUE(left) << kills << " kills, none left a temporary file";
    const std::vector<std::string> stale = Temporaries(killed);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_NE(stale[0].find(".velmora-" + HostName() + "-"), std::string::npos) << stale[0];

    const RunResult resumed = RunVelmora(render(killed, true), d);
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(Temporaries(killed), std::vector<std::string>{});
    ASSERT_EQ(reference.Wait().code, 0);
    for (int f = 1; f <= 8; ++f) {
        SCOPED_TRACE(f);
        const std::string name = "/o.000" + std::to_string(f) + ".exr";
        const Pixels a = ReadPixels(clean + name), b = ReadPixels(killed + name);
        ASSERT_TRUE(a.Valid() && b.Valid());
        EXPECT_TRUE(a.data == b.data) << "differs from the clean run";
    }
}

}  // namespace
}  // namespace velmora_test
