/*
 * Counts diagnostic lines as they arrive and, at the end, puts that count and the time since
 * construction into one closing line; a mutex guards the count and the set of lines shown.
 */
#include "render_report.h"

#include <cstdio>

namespace velmora_cli {

RenderReport::RenderReport(bool verbose)
    : verbose_(verbose), start_(std::chrono::steady_clock::now()) {}

std::optional<std::string> RenderReport::Diagnostic(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++diagnostics_;
    // Without --verbose the test stops before the insert, so shown_ stays empty; with it, a
    // repeated line fails the insert and yields nothing, though it was counted.
    if (!verbose_ || !shown_.insert(line).second) return std::nullopt;
    return "velmora: effect diagnostic: " + line;
}

std::string RenderReport::Summary(long written, long skipped) const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char text[160];
    std::snprintf(text, sizeof text, "%ld frame%s written, %ld skipped, %.2f s, %.2f frames/s",
                  written, written == 1 ? "" : "s", skipped, seconds,
                  seconds > 0 ? double(written) / seconds : 0.0);
    std::string summary = text;
    std::lock_guard<std::mutex> lock(mutex_);
    if (diagnostics_ > 0 && !verbose_)
        summary += "; the effect printed " + std::to_string(diagnostics_) + " diagnostic line" +
                   (diagnostics_ == 1 ? "" : "s") + " (--verbose shows them)";
    return summary;
}

}  // namespace velmora_cli
