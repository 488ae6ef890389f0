#include "shell/open_home_page.h"

#if defined(_WIN32)

#include <windows.h>
#include <shellapi.h>

void OpenHomePage(const char* url) {
    ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

#else

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

#if defined(__APPLE__)
const char kOpener[] = "open";
#else
const char kOpener[] = "xdg-open";
#endif

}  // namespace

// The URL goes to the opener as one argument and no shell ever sees it: it is
// a build setting, and its characters must not be able to change the command.
//
// The opener can take as long as the browser does (xdg-open may wait for it),
// and the host must neither wait for it nor keep a zombie. So an intermediate
// child starts the opener and exits at once; it is reaped here, and the
// opener, orphaned, is reaped by init.
void OpenHomePage(const char* url) {
    if (!url || !*url) return;

    // Everything that allocates happens before the fork: the child of a
    // threaded process may only make async-signal-safe calls.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    // The opener's chatter must not reach the host's standard output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char opener[sizeof kOpener];
    for (size_t i = 0; i < sizeof kOpener; ++i) opener[i] = kOpener[i];
    char* argv[] = {opener, const_cast<char*>(url), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        pid_t opener_pid = 0;
        const int spawned = posix_spawnp(&opener_pid, opener, &actions, nullptr, argv, environ);
        _exit(spawned == 0 ? 0 : 127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

#endif
