// Runs the built velmora command as a user would, and reads the images it
// writes with OpenImageIO directly (not through the command's own code).
// For tests that link OpenImageIO (the command's tests do).
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace velmora_test {

inline std::string VelmoraBinary() { return std::string(VELMORA_BINARY_DIR) + "/velmora"; }
inline std::string ExampleFile(const std::string& name) {
    return std::string(VELMORA_SOURCE_DIR) + "/examples/" + name;
}

// One velmora process with its output in files of `dir`, its preferences in
// `dir` too (never the user's own), stdin empty. It dies with the test
// process, so a killed test leaves no server or render behind.
class VelmoraProcess {
public:
    // `tag` names the files that catch its output, so that several
    // processes can run at once in one folder. `launcher` (a program found
    // on the PATH and its arguments) runs the command instead of it being
    // started directly.
    VelmoraProcess(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& tag = "velmora", const std::vector<std::string>& launcher = {})
        : VelmoraProcess(VelmoraBinary(), args, dir, tag, launcher) {}
    // Another program (an installed velmora, cmake) run the same way.
    VelmoraProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::string& tag,
                   const std::vector<std::string>& launcher = {})
        : child_(Arguments(program, args, launcher), Environment(dir), dir + "/" + tag + ".stdout",
                 dir + "/" + tag + ".stderr",
                 /*die_with_test=*/true) {}

    bool Started() const { return child_.Started(); }
    pid_t Pid() const { return child_.Pid(); }
    void Signal(int sig) { child_.Signal(sig); }
    RunResult Wait() { return child_.Wait(); }
    bool Finished() { return child_.Finished(); }
    // True when it stopped within `grace` of `sig`; else it is killed.
    bool Stop(int sig, std::chrono::milliseconds grace) { return child_.Stop(sig, grace); }
    // True when it ended within `grace`; else it is killed.
    bool EndsWithin(std::chrono::milliseconds grace) { return child_.EndsWithin(grace); }
    double CpuSeconds() const { return child_.CpuSeconds(); }

    // What a velmora the tests start runs with.
    static std::vector<std::string> Environment(const std::string& dir) {
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir + "/config"};
        // Sanitizer builds: the system's image library leaks on damaged files.
        if (!std::getenv("LSAN_OPTIONS"))
            env.push_back(std::string("LSAN_OPTIONS=suppressions=") + VELMORA_SOURCE_DIR +
                          "/standalone/cli/lsan_suppressions.txt:print_suppressions=0");
        if (!std::getenv("ASAN_OPTIONS")) env.push_back("ASAN_OPTIONS=fast_unwind_on_malloc=0");
        return EnvironmentWith(env);
    }

private:
    static std::vector<std::string> Arguments(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::vector<std::string>& launcher) {
        std::vector<std::string> argv(launcher);
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    ChildProcess child_;
};

inline RunResult RunVelmora(const std::vector<std::string>& args, const std::string& dir,
                            const std::vector<std::string>& launcher = {}) {
    VelmoraProcess p(args, dir, "velmora", launcher);
    return p.Wait();
}
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir) {
    VelmoraProcess p(program, args, dir, "program");
    return p.Wait();
}

// Root reads and writes files whatever their mode, through the two capabilities that
// override file permissions. Run as root (CI is), the command is started
// without them (setpriv, from util-linux), so the mode counts for it as for
// any other user; its own files stay reachable wherever the build is.
inline std::vector<std::string> WithoutPermissionOverrides() {
    if (geteuid() != 0) return {};
    const std::string caps = "-dac_override,-dac_read_search";
    return {"setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps, "--"};
}

// Table tests: one velmora process per argument list, all started at once,
// each with "@" in its arguments standing for `dir`.
inline std::string WithFolder(std::string text, const std::string& dir) {
    for (size_t p = 0; (p = text.find('@', p)) != std::string::npos; p += dir.size())
        text.replace(p, 1, dir);
    return text;
}
inline std::vector<std::unique_ptr<VelmoraProcess>> StartEach(
    const std::vector<std::vector<std::string>>& arg_lists, const std::string& dir) {
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (size_t k = 0; k < arg_lists.size(); ++k) {
        std::vector<std::string> args;
        for (const std::string& a : arg_lists[k]) args.push_back(WithFolder(a, dir));
        runs.push_back(std::make_unique<VelmoraProcess>(args, dir, "case" + std::to_string(k)));
    }
    return runs;
}

// An image file as stored: channels interleaved, values as the file holds
// them (straight colour for PNG; associated for EXR).
struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<float> data;
    float At(int x, int y, int c) const {
        return data[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
    bool Valid() const { return width > 0 && height > 0; }
};

inline Pixels ReadPixels(const std::string& path) {
    Pixels p;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        (void)OIIO::geterror();
        return p;
    }
    const OIIO::ImageSpec& spec = in->spec();
    p.width = spec.width;
    p.height = spec.height;
    p.channels = spec.nchannels;
    p.data.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    if (!in->read_image(0, 0, 0, p.channels, OIIO::TypeDesc::FLOAT, p.data.data())) p = Pixels{};
    return p;
}

inline void WritePixels(const std::string& path, const Pixels& p,
                        OIIO::TypeDesc type = OIIO::TypeDesc::UINT8) {
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(p.width, p.height, p.channels, type);
    if (p.channels == 4) spec.attribute("oiio:UnassociatedAlpha", 1);
    out->open(path, spec);
    out->write_image(OIIO::TypeDesc::FLOAT, p.data.data());
    out->close();
}

// Files in `dir` whose names contain `part`.
inline std::vector<std::string> FilesContaining(const std::string& dir, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(part) != std::string::npos) found.push_back(name);
    }
    return found;
}

}  // namespace velmora_test
