// What a render tells the user besides its frames: the effect's diagnostic
// lines (each shown once with --verbose, else only counted) and the summary
// at the end (frames written and skipped, seconds, frames per second).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velmora_cli {

class RenderReport {
public:
    // The clock starts now.
    explicit RenderReport(bool verbose);

    // A diagnostic line of the effect; the text to show when it is to be
    // shown (--verbose, and the first time this line came).
    std::optional<std::string> Diagnostic(const std::string& line);

    // "24 frames written, 0 skipped, 3.21 s, 7.48 frames/s", and how many
    // diagnostics the effect printed when they were not shown.
    std::string Summary(long written, long skipped) const;

private:
    const bool verbose_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    long diagnostics_ = 0;
    std::set<std::string> shown_;
};

}  // namespace velmora_cli
