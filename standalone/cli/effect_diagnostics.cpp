#include "effect_diagnostics.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace velmora_cli {

EffectDiagnostics::EffectDiagnostics(std::function<void(const std::string&)> on_line)
    : on_line_(std::move(on_line)) {
    // A closed stdout stays closed: the pipe would take its number.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    std::fflush(stdout);
    saved_stdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stdout_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        if (saved_stdout_ >= 0) close(saved_stdout_);
        saved_stdout_ = -1;
        close(ends[0]);
        close(ends[1]);
        return;
    }
    // fd 1 is now the pipe's only writing end: restoring it ends the pipe.
    close(ends[1]);
    const int read_end = ends[0];
    try {
        reader_ = std::thread([this, read_end] { ReadLines(read_end); });
    } catch (...) {
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        saved_stdout_ = -1;
        close(read_end);
    }
}

EffectDiagnostics::~EffectDiagnostics() {
    if (saved_stdout_ < 0) return;
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    reader_.join();
}

void EffectDiagnostics::Handle(const std::string& line) {
    // The pipe must be drained whatever becomes of a line, or the plug-in
    // would block writing the next one.
    try {
        on_line_(line);
    } catch (...) {
    }
}

void EffectDiagnostics::ReadLines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, size_t(got));
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            Handle(pending.substr(start, nl - start));
        pending.erase(0, start);
    }
    if (!pending.empty()) Handle(pending);
    close(fd);
}

}  // namespace velmora_cli
