/*
 * Creates a private HTML page that forwards to a URL, and starts the desktop's browser on a
 * target. The BrowserPage constructor makes a folder, then the file in it, and undoes what it made
 * if a later step fails; the destructor removes both. OpenInBrowser does not wait for the browser,
 * so a page handed to it has to outlive the browser's reading of the file.
 */
#include "browser_page.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_line/cli_error.h"
#include "driver/console.h"

// POSIX leaves this declaration to the program; OpenInBrowser passes it on so that xdg-open
// inherits the environment.
extern char** environ;

namespace velmora_serve {

namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& text) {
    // write may take only part of the text, so each round continues after the bytes already
    // written.
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

}  // namespace

BrowserPage::BrowserPage(const std::string& base, const std::string& url,
                         const standin::NamePartSource& draw_part) {
    using velmora_command_line::CliError;
    // mkdir makes nothing where anything is, a link included; a name taken
    // by chance is drawn again.
    for (int attempt = 0; attempt < 8 && folder_.empty(); ++attempt) {
        const std::string candidate = base + "/velmora-serve-" + draw_part();
        // Success fills folder_ and ends the loop; EEXIST draws another name, and any other error
        // throws at once.
        if (mkdir(candidate.c_str(), 0700) == 0)
            folder_ = candidate;
        else if (errno != EEXIST)
            throw CliError("--open", Reason("cannot make a folder in " + base));
    }
    if (folder_.empty()) throw CliError("--open", Reason("cannot make a folder in " + base));
    const std::string path = folder_ + "/open.html";
    const int fd = standin::CreateExclusive(path, 0600);
    if (fd < 0) {
        // The reason is built before rmdir, which could overwrite errno. The folder is removed
        // here because a constructor that throws gets no destructor call.
        const std::string why = Reason("cannot write " + path);
        rmdir(folder_.c_str());
        throw CliError("--open", why);
    }
    path_ = path;
    // The address is the server's own: digits, a host and hex, nothing a
    // page would read as markup.
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        url +
        "\">\n"
        "<title>velmora serve</title></head>\n"
        "<body><a href=\"" +
        url + "\">Open velmora serve</a></body></html>\n";
    const bool written = WriteAll(fd, page);
    // Built even on success, since close could change errno before the failure is reported.
    const std::string why = Reason("cannot write " + path);
    close(fd);
    if (!written) {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
        throw CliError("--open", why);
    }
}

BrowserPage::~BrowserPage() {
    // The file goes first: rmdir removes only an empty folder.
    unlink(path_.c_str());
    rmdir(folder_.c_str());
}

std::string BrowserPageBase() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // Unset, empty and relative values are passed over, so the result does not depend on the
        // working directory.
        if (value && value[0] == '/') return value;
    }
    return "/tmp";
}

void OpenInBrowser(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null, keeping the child off the server's terminal; standard
    // error stays shared.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err =
        posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno. On failure pid names no
    // child, so the waiting thread must not start.
    if (err != 0) {
        std::fprintf(velmora_driver::Err(), "velmora: --open: cannot start xdg-open: %s\n",
                     std::strerror(err));
        return;
    }
    // xdg-open hands over to the browser and ends; reap it then.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace velmora_serve
