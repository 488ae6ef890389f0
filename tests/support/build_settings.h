// The settings of the build the tests run in, as CMake recorded them, so
// that a test of what a setting changes holds in a build that sets it
// otherwise (scripts/check.sh options builds with another web domain and
// home page).
#pragma once

#include <fstream>
#include <string>

namespace velmora_test {

// A string setting's value from the build's CMakeCache.txt
// (VELMORA_BINARY_DIR, which every test is compiled with); empty when the
// cache does not hold it.
inline std::string CachedSetting(const std::string& name) {
    std::ifstream cache(VELMORA_BINARY_DIR "/CMakeCache.txt");
    const std::string key = name + ":STRING=";
    for (std::string line; std::getline(cache, line);) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return "";
}

}  // namespace velmora_test
