/*
 * Keeps a private duplicate of stderr for the command's own messages and points descriptor 2 at
 * /dev/null while at least one QuietLibraries object lives.
 */
#include "console.h"

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace velmora_driver {

namespace {

std::FILE* g_err = stderr;
std::atomic<int> g_err_fd{STDERR_FILENO};
int g_null_fd = -1;
std::mutex g_quiet_mutex;
int g_quiet_depth = 0;

}  // namespace

void InitConsole() {
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return;
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return;
    }
    setvbuf(f, nullptr, _IOLBF, 0);
    g_err = f;
    g_err_fd.store(fd);
    g_null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
}

std::FILE* Err() { return g_err; }
int ErrFd() { return g_err_fd.load(); }

QuietLibraries::QuietLibraries() {
    std::lock_guard<std::mutex> lock(g_quiet_mutex);
    // Only the first of the overlapping objects switches the descriptor; without a null
    // descriptor, as before InitConsole, nothing is redirected.
    if (g_quiet_depth++ == 0 && g_null_fd >= 0) {
        std::fflush(stderr);
        dup2(g_null_fd, STDERR_FILENO);
    }
}

QuietLibraries::~QuietLibraries() {
    std::lock_guard<std::mutex> lock(g_quiet_mutex);
    if (--g_quiet_depth == 0 && g_null_fd >= 0) {
        // Flushed first, so that text still buffered in stderr goes to /dev/null too.
        std::fflush(stderr);
        dup2(g_err_fd.load(), STDERR_FILENO);
    }
}

}  // namespace velmora_driver
