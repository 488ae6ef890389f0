// The open hosts that load the effect's front ends (gegl, melt,
// gst-launch-1.0) run as programs by the tests, each with its plug-in
// folders pointed at this build, and the layers they are handed: a keyed
// element with soft edges over a bright, textured plate.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "support/cli_runner.h"
#include "support/needs.h"

namespace velmora_test {

// The program's path on the PATH, or empty.
inline std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / program;
        std::error_code ec;
        if (end > start && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        start = end + 1;
    }
    return "";
}

// A host's program, or this build's plug-in for it (`built`: its target
// existed; the hosts' headers make it, and a fuzzing build makes none).
#define VELMORA_NEEDS_HOST(program, package)                                      \
    VELMORA_NEEDS(!::velmora_test::FindOnPath(program).empty(),                   \
                  std::string(program) + " is not installed (Debian " + package + \
                      ", which scripts/install-deps.sh installs)")
#define VELMORA_NEEDS_FRONT_END(built, what)                           \
    VELMORA_NEEDS(built, std::string(what) +                           \
                             " was not built (its host's headers are " \
                             "missing, or this is a fuzzing build)")

// The layers as straight RGBA: a rounded block whose edge fades over a few
// pixels, with colour that varies across it, over a plate of bright and dark
// squares (above 1 where `hdr`). Values are exact multiples of 1/255.
inline Pixels ForegroundLayer(int width, int height) {
    Pixels p{width, height, 4, std::vector<float>(size_t(width) * size_t(height) * 4)};
    const float cx = 0.5f * float(width), cy = 0.5f * float(height);
    const float rx = 0.3f * float(width), ry = 0.3f * float(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float d =
                std::max(std::fabs(float(x) + 0.5f - cx) / rx, std::fabs(float(y) + 0.5f - cy) / ry);
            const float a = std::clamp((1.0f - d) * 6.0f, 0.0f, 1.0f);
            const float v[4] = {float(40 + (x * 3) % 120), float(90 + (y * 5) % 140), 60.0f,
                                std::round(a * 255.0f)};
            for (int c = 0; c < 4; ++c)
                p.data[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] = v[c] / 255.0f;
        }
    return p;
}

inline Pixels BackgroundLayer(int width, int height, bool hdr = false) {
    Pixels p{width, height, 4, std::vector<float>(size_t(width) * size_t(height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool bright = ((x / 8) + (y / 8)) % 2 == 0;
            const float v[4] = {bright ? 250.0f : 20.0f, bright ? 210.0f : 40.0f,
                                float(30 + (x + y) % 200), 255.0f};
            for (int c = 0; c < 4; ++c)
                p.data[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    v[c] / 255.0f * (hdr && c < 3 && bright ? 3.0f : 1.0f);
        }
    return p;
}

// A float EXR of straight pixels, stored with associated alpha as EXR files are.
inline void WriteExr(const std::string& path, const Pixels& straight) {
    std::vector<float> stored(straight.data);
    for (size_t i = 0; i + 3 < stored.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) stored[i + c] *= stored[i + 3];
    OIIO::ImageSpec spec(straight.width, straight.height, 4, OIIO::TypeDesc::FLOAT);
    spec.alpha_channel = 3;
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, stored.data()));
    ASSERT_TRUE(out->close());
}

// Associated pixels with the colour of transparent ones cleared: it is not
// part of the picture, and GEGL keeps a trace of the straight colour there
// (colour times 1/65536 rather than 0).
inline Pixels ClearedWhereTransparent(Pixels p) {
    for (size_t i = 0; i + 3 < p.data.size(); i += 4)
        if (p.data[i + 3] == 0) p.data[i] = p.data[i + 1] = p.data[i + 2] = 0;
    return p;
}

// The largest difference of any sample; infinity when the sizes differ.
inline float MaxDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || !a.Valid())
        return INFINITY;
    float worst = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::fabs(a.data[i] - b.data[i]));
    return worst;
}

// An open host's run: `program` with `args` in `dir`, with the plug-in
// folders of this build first (and GEGL's own folder, which GEGL_PATH would
// otherwise hide), the hosts' caches, registries and the effect's
// preferences in `dir`. In a sanitizer build the hosts, which are not built
// with it, get its run-time first, as the instrumented plug-ins need; their
// own leaks are not this project's. A run not finished within `limit` (when
// one is given) is killed, and its code is 128 + SIGKILL. melt is
// tests/support/melt-start-race/melt, which works around MLT's start race.
// `more_env` ("NAME=value") adds to the environment (a display).
inline RunResult RunOpenHost(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, const std::string& tag = "host",
                             std::chrono::seconds limit = std::chrono::seconds(0),
                             const std::vector<std::string>& more_env = {}) {
    // melt, whether run by the test or by a script of the README, is the
    // script in front of it.
    const std::string shim = VELMORA_SOURCE_DIR "/tests/support/melt-start-race";
    std::vector<std::string> argv{program == "melt" ? shim + "/melt" : program};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{
        "PATH=" + shim + ":" + (path ? path : "/usr/bin:/bin"),
        "VELMORA_REAL_MELT=" + FindOnPath("melt"),
        std::string("GEGL_PATH=") + VELMORA_BINARY_DIR + "/gegl:" + VELMORA_GEGL_PLUGINSDIR,
        std::string("FREI0R_PATH=") + VELMORA_BINARY_DIR + "/frei0r",
        "GST_REGISTRY=" + dir + "/gst-registry.bin",
        "XDG_CONFIG_HOME=" + dir + "/config",
        "XDG_CACHE_HOME=" + dir + "/cache",
        "HOME=" + dir};
    if (std::string(VELMORA_SANITIZER_RUNTIME) != "") {
        env.push_back(std::string("LD_PRELOAD=") + VELMORA_SANITIZER_RUNTIME);
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    env.insert(env.end(), more_env.begin(), more_env.end());
    ChildProcess child(argv, EnvironmentWith(env), dir + "/" + tag + ".stdout",
                       dir + "/" + tag + ".stderr", /*die_with_test=*/true);
    if (limit.count() > 0) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!child.Finished() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!child.Finished()) child.Stop(SIGKILL, std::chrono::seconds(10));
    }
    return child.Wait();
}

}  // namespace velmora_test
