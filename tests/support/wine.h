// Windows programs under Wine, in a prefix of the test's own. The prefix is
// made on the first run, which takes a while: the timeout allows for it
// generously. Without Mono and Gecko Wine asks for nothing. Unix paths reach
// the programs through Wine's Z: drive. Wine's own errors stay on, in the
// output kept for a failure: without them a failed start says nothing.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace velmora_test {

// wine64 on the PATH, where Debian keeps it, or the wine launcher; empty
// when there is none.
inline std::string FindWine() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::vector<std::string> dirs;
    for (std::string dir; std::getline(path, dir, ':');) {
        if (!dir.empty()) dirs.push_back(dir);
    }
    std::vector<std::string> candidates;
    for (const std::string& dir : dirs) candidates.push_back(dir + "/wine64");
    candidates.push_back("/usr/lib/wine/wine64");
    for (const std::string& dir : dirs) candidates.push_back(dir + "/wine");
    for (const std::string& c : candidates) {
        if (access(c.c_str(), X_OK) == 0) return c;
    }
    return "";
}

// The path a Windows program in the prefix reaches a Unix file by.
inline std::string OnDriveZ(const std::string& unix_path) { return "Z:" + unix_path; }

class WinePrefix {
public:
    // `folder` need not exist yet; Wine makes it.
    WinePrefix(std::string wine, std::string folder)
        : wine_(std::move(wine)), folder_(std::move(folder)) {}
    // Ends this prefix's server now instead of after its idle delay.
    ~WinePrefix() {
        const std::string dir = wine_.substr(0, wine_.rfind('/') + 1);
        const std::string server =
            access((dir + "wineserver").c_str(), X_OK) == 0 ? dir + "wineserver" : "wineserver";
        ChildProcess stop({server, "-k"}, Environment(), "/dev/null", "/dev/null");
        stop.Wait();
    }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& folder() const { return folder_; }
    std::string DriveC() const { return folder_ + "/drive_c"; }

    // Runs `argv` (a Windows program and its arguments) in the prefix, its
    // output in `log` (standard output and error in log.out and log.err).
    RunResult Run(const std::vector<std::string>& argv, const std::string& log,
                  int timeout_seconds = 420) const {
        std::vector<std::string> command = {"timeout", "-k", "10", std::to_string(timeout_seconds),
                                            wine_};
        command.insert(command.end(), argv.begin(), argv.end());
        ChildProcess program(command, Environment(), log + ".out", log + ".err", true);
        return program.Wait();
    }

private:
    std::vector<std::string> Environment() const {
        return EnvironmentWith({"WINEPREFIX=" + folder_, "WINEDEBUG=-all,err+all",
                                "WINEDLLOVERRIDES=mscoree=;mshtml=", "DISPLAY="});
    }

    std::string wine_;
    std::string folder_;
};

}  // namespace velmora_test
