#include "farm_task.h"

namespace velmora_farm {

namespace {

bool ParseWhole(const std::string& text, long* value) {
    if (text.empty() || text.size() > 7) return false;
    long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseFarmTask(const std::string& text, FarmTask* task, std::string* why) {
    const size_t slash = text.find('/');
    FarmTask t;
    if (slash == std::string::npos || !ParseWhole(text.substr(0, slash), &t.index) ||
        !ParseWhole(text.substr(slash + 1), &t.count)) {
        *why = "expected I/N (task I of N, counting from 1), got '" + text + "'";
        return false;
    }
    if (t.count < 1 || t.count > kMaxTasks) {
        *why = "N must be 1 to " + std::to_string(kMaxTasks) + ", got '" + text + "'";
        return false;
    }
    if (t.index < 1 || t.index > t.count) {
        *why = "I must be 1 to N (" + std::to_string(t.count) + "), got '" + text +
               "'; a 0-based array index is given as index + 1";
        return false;
    }
    *task = t;
    return true;
}

std::vector<long> TaskFrames(const std::vector<long>& frames, const FarmTask& task) {
    const long long n = (long long)frames.size();
    const long long k = task.index - 1;
    const size_t begin = size_t(k * n / task.count);
    const size_t end = size_t((k + 1) * n / task.count);
    return std::vector<long>(frames.begin() + long(begin), frames.begin() + long(end));
}

}  // namespace velmora_farm
