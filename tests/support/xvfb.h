// A virtual X display of the test's own, for hosts that need a window
// system (Kdenlive, MLT's Qt producers and compositor): Xvfb picks a free
// display number and writes it to its standard output, and is stopped by
// its process id when the object goes (and killed with the test).
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/open_hosts.h"

namespace velmora_test {

class VirtualDisplay {
public:
    // `dir` holds Xvfb's output.
    explicit VirtualDisplay(const std::string& dir)
        : xvfb_({"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                 "-noreset"},
                EnvironmentWith({}), dir + "/xvfb.stdout", dir + "/xvfb.stderr",
                /*die_with_test=*/true),
          out_(dir + "/xvfb.stdout") {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && !xvfb_.Finished()) {
            const std::string text = ReadText(out_);
            if (!text.empty() && text.back() == '\n') {
                display_ = ":" + text.substr(0, text.size() - 1);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~VirtualDisplay() { xvfb_.Stop(SIGTERM, std::chrono::seconds(5)); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when Xvfb did not start (its standard error says why).
    const std::string& Display() const { return display_; }

private:
    ChildProcess xvfb_;
    std::string out_;
    std::string display_;
};

}  // namespace velmora_test
