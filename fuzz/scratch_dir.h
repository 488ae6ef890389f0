// A fuzz target's scratch folder: made once, removed when the process ends
// normally (as a replay of the corpus does), with the effect's preferences
// inside it rather than in the user's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velmora_fuzz {

inline const std::string& ScratchDir(const char* name) {
    static std::string dir;
    if (!dir.empty()) return dir;
    std::string pattern = std::string("/tmp/velmora-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    return dir;
}

}  // namespace velmora_fuzz
