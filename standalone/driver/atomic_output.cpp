#include "atomic_output.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_error.h"
#include "console.h"
#include "standin/unique_file.h"

namespace velmora_driver {

std::string NoSuchFolder(const std::string& folder) {
    // Quoted for the shell when the name needs it.
    const bool plain = folder.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+") ==
                       std::string::npos;
    // A name starting with '-' would be read as an option.
    const std::string name = !folder.empty() && folder[0] == '-' ? "./" + folder : folder;
    std::string quoted = "'";
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return "no such folder: " + folder + " (mkdir -p " + (plain ? name : quoted) + " makes it)";
}

void CheckOutputPlace(const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path folder_path = fs::path(target).parent_path();
    const std::string folder = folder_path.empty() ? "." : folder_path.string();
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) throw DriverError(target, NoSuchFolder(folder));
        throw DriverError(target, "cannot reach the folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw DriverError(target, "not a folder: " + folder);
    // The folder's own permissions and a read-only file system, before the
    // work rather than after it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw DriverError(target, "cannot write into " + folder + ": " + std::strerror(errno));
    if (stat(target.c_str(), &st) != 0) return;  // absent, or a link to nothing: made anew
    if (S_ISDIR(st.st_mode)) throw DriverError(target, "is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        throw DriverError(target,
                          "not a regular file (a device, a pipe or a socket); only a "
                          "regular file is replaced");
}

namespace {

// Temporary files the interrupt handler must remove. A slot's path is
// complete before its state turns active, so the handler never reads a
// half-written name; it only calls unlink, which is async-signal-safe.
constexpr int kSlots = 256;
constexpr size_t kPathMax = 4096;
enum SlotState : int { kFree = 0, kClaimed = 1, kActive = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathMax];
};
Slot g_slots[kSlots];
std::atomic<void (*)()> g_hook{nullptr};

// The interrupt handler runs on one thread while writers go on in others: a
// writer could create its temporary file just after the handler removed
// what existed, and the process would end leaving it. So a writer counts
// itself in g_writing from before its file exists until the file is renamed
// or removed, with the interrupting signals blocked on its thread (the
// handler never runs inside a write), and the handler waits for the writes
// under way to end before it removes what is left. Writers that start after
// that wait for the process to end.
//
// With a watch set (SetInterruptWatch), the first signal only records itself
// and wakes the watch, whose thread stops the work: the command then ends as
// after a failure, its threads joined and its temporary files removed by
// their owners. The old way above (g_ending) is taken by a second signal,
// by a signal with no watch, and by a watch whose work does not stop.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_ending{false};
std::atomic<int> g_writing{0};
// The watch's wake-up pipe, and the handlers using it at the moment (so the
// watch closes it only once none is).
std::atomic<int> g_watch_fd{-1};
std::atomic<int> g_watch_users{0};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterruptSignals) sigaddset(&set, sig);
    return set;
}

// A write can hang on a thread the handler interrupted (a pool thread of
// the file format's encoder): then the handler stops waiting after this
// long and removes what it can.
constexpr long kWriteWaitMs = 20000;

// For the tests of the wait above, which no timing could make reliable: the
// writer of the output VELMORA_HOLD_OUTPUT names stays, once its temporary
// file exists and counted as writing, until an interrupt comes.
void HoldWriterForTest(const std::string& target) {
    static const char* const held = std::getenv("VELMORA_HOLD_OUTPUT");
    if (!held || target != held) return;
    while (!g_interrupted.load()) {
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

extern "C" void OnInterrupt(int sig) {
    if (!g_interrupted.exchange(true)) {
        const int saved_errno = errno;
        g_signal.store(sig);
        g_watch_users.fetch_add(1);
        const int fd = g_watch_fd.load();
        const bool woken = fd >= 0 && write(fd, "i", 1) == 1;
        g_watch_users.fetch_sub(1);
        errno = saved_errno;
        if (woken) return;
    }
    EndInterrupted(sig);
}

constexpr char kMarker[] = ".velmora-";

std::string MakeHostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "localhost";
    std::string host(buffer);
    // Only characters that keep the name one plain file name and parseable.
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return host.substr(0, 64);
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The random part; runs before it numbered their files, digits being hex.
bool AllHex(const std::string& s) {
    return !s.empty() && s.size() <= 19 &&
           s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "HOST-PID-R" of a temporary name: the host and the process id.
bool ParseWriter(const std::string& middle, std::string* host, long long* pid) {
    const size_t counter_dash = middle.rfind('-');
    if (counter_dash == std::string::npos || !AllHex(middle.substr(counter_dash + 1))) return false;
    if (counter_dash == 0) return false;
    const size_t pid_dash = middle.rfind('-', counter_dash - 1);
    if (pid_dash == std::string::npos || pid_dash == 0) return false;
    const std::string pid_text = middle.substr(pid_dash + 1, counter_dash - pid_dash - 1);
    if (!AllDigits(pid_text) || pid_text.size() > 10) return false;
    *pid = std::stoll(pid_text);
    *host = middle.substr(0, pid_dash);
    return *pid > 0 && *pid <= std::numeric_limits<pid_t>::max();
}

// Target name stem -> its extensions, for the targets of one folder.
using TargetNames = std::map<std::string, std::vector<std::string>>;

// Whether `name` is ".STEM.velmora-HOST-PID-N.EXT" for one of the targets,
// and if so who wrote it.
bool IsTempOfTarget(const std::string& name, const TargetNames& targets, std::string* host,
                    long long* pid) {
    if (name.size() < 2 || name[0] != '.') return false;
    // The stem itself may hold the marker: try every place it occurs.
    for (size_t at = name.find(kMarker, 1); at != std::string::npos;
         at = name.find(kMarker, at + 1)) {
        const auto target = targets.find(name.substr(1, at - 1));
        if (target == targets.end()) continue;
        const std::string rest = name.substr(at + sizeof kMarker - 1);
        for (const std::string& ext : target->second) {
            if (rest.size() > ext.size() &&
                rest.compare(rest.size() - ext.size(), ext.size(), ext) == 0 &&
                ParseWriter(rest.substr(0, rest.size() - ext.size()), host, pid))
                return true;
        }
    }
    return false;
}

// When process `pid` started, in seconds since the epoch, and whether it
// has ended but is not yet reaped; false if that cannot be read.
bool ProcessStart(long long pid, double* seconds, bool* zombie) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return false;
    const size_t paren = line.rfind(')');  // the command name may hold anything
    if (paren == std::string::npos) return false;
    std::istringstream rest(line.substr(paren + 1));
    std::vector<std::string> fields;  // from field 3, the state
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 20) return false;
    *zombie = fields[0] == "Z" || fields[0] == "X";
    const long ticks = sysconf(_SC_CLK_TCK);
    std::ifstream proc_stat("/proc/stat");
    for (std::string l; std::getline(proc_stat, l);) {
        if (l.rfind("btime ", 0) != 0 || ticks <= 0) continue;
        try {
            // Field 22: the start, in clock ticks after boot.
            *seconds = std::stod(l.substr(6)) + std::stod(fields[19]) / double(ticks);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

// A write lock on the whole of the open file `fd`, held by its open file
// description (not its process, whose id means nothing in another PID
// namespace) until every descriptor of it is closed.
struct flock WholeFileLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether the process that last wrote a file at `written` (seconds since the
// epoch) under id `pid` is gone.
bool WriterGone(long long pid, double written) {
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    double started = 0;
    bool zombie = false;
    if (!ProcessStart(pid, &started, &zombie)) return false;  // cannot tell: alive
    if (zombie) return true;
    // The boot time is in whole seconds; two of margin keep a live writer.
    return started > written + 2.0;
}

// A writer holds the lock on its temporary from just after making it until
// it is renamed or removed, so a file whose lock can be taken has no live
// writer, in whatever PID namespace it ran (containers sharing a folder and
// a host name): its process id alone would name another process, or none,
// here. The lock is taken before the file is removed and kept until then,
// so a writer that had just made the file sees that and makes another.
// Even so, the file goes only when its process id, or an hour without a
// write, says the writer is gone too. Where the lock cannot be had (a file
// system without such locks, a file this user may not write), the process
// id decides. Removes the file when gone; true then.
bool OwnerGone(const std::string& path, const struct stat& seen, long long pid, double written) {
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 &&
        (fstat(fd, &opened) != 0 || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)) {
        close(fd);
        return false;  // replaced meanwhile
    }
    struct flock lock = WholeFileLock();
    const bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
    if (fd >= 0 && !locked && (errno == EAGAIN || errno == EACCES)) {
        close(fd);
        return false;  // its writer is at work
    }
    constexpr double kUnwrittenSeconds = 3600;
    const bool gone = WriterGone(pid, written) ||
                      (locked && double(std::time(nullptr)) - written > kUnwrittenSeconds);
    const bool removed = gone && unlink(path.c_str()) == 0;
    if (fd >= 0) close(fd);
    return removed;
}

}  // namespace

std::string TempHostName() {
    static const std::string host = MakeHostName();
    return host;
}

StaleTemporaries RemoveStaleTemporaries(const std::vector<std::string>& targets) {
    namespace fs = std::filesystem;
    StaleTemporaries result;
    std::map<std::string, TargetNames> wanted;  // by folder
    for (const std::string& target : targets) {
        const fs::path t(target);
        auto& exts = wanted[t.parent_path().string()][t.stem().string()];
        const std::string ext = t.extension().string();
        if (std::find(exts.begin(), exts.end(), ext) == exts.end()) exts.push_back(ext);
    }
    const std::string host = TempHostName();
    for (const auto& [folder, stems] : wanted) {
        std::error_code ec;
        fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() < 2 || name[0] != '.') continue;
            std::string writer_host;
            long long pid = 0;
            if (!IsTempOfTarget(name, stems, &writer_host, &pid)) continue;
            struct stat st;
            const std::string path = it->path().string();
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (writer_host != host) {
                result.foreign.push_back(path);
                continue;
            }
            const double written = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
            if (OwnerGone(path, st, pid, written)) result.removed.push_back(path);
        }
    }
    return result;
}

void InstallInterruptHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigfillset(&sa.sa_mask);  // no second signal while cleaning up
    // The handler returns when a watch stops the work: the calls it broke
    // into go on rather than fail.
    sa.sa_flags = SA_RESTART;
    for (int sig : kInterruptSignals) sigaction(sig, &sa, nullptr);
}

void SetInterruptHook(void (*hook)()) { g_hook.store(hook); }

void SetInterruptWatch(int fd) {
    g_watch_fd.store(fd);
    while (fd < 0 && g_watch_users.load() != 0) {
        const timespec us{0, 1000};
        nanosleep(&us, nullptr);
    }
}

int InterruptSignal() { return g_signal.load(); }

void EndInterrupted(int sig) {
    g_ending.store(true);
    g_interrupted.store(true);
    for (long waited = 0; g_writing.load() != 0 && waited < kWriteWaitMs; ++waited) {
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == kActive) unlink(s.path);
    if (void (*hook)() = g_hook.load()) hook();
    static const char kMsg[] = "velmora: interrupted\n";
    ssize_t ignored = write(ErrFd(), kMsg, sizeof kMsg - 1);
    (void)ignored;
    _exit(128 + sig);
}

TempOutput::TempOutput(const std::string& target, const standin::NamePartSource& draw_part)
    : target_(target) {
    namespace fs = std::filesystem;
    const sigset_t interrupts = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &interrupts, &saved_mask_);
    g_writing.fetch_add(1);
    if (g_ending.load()) {
        // The process is being ended while its files are removed: nothing
        // new is written meanwhile.
        g_writing.fetch_sub(1);
        for (;;) pause();
    }
    writing_ = true;
    try {
        Claim(draw_part);
    } catch (...) {
        EndWriting();
        throw;
    }
    HoldWriterForTest(target_);
}

void TempOutput::EndWriting() {
    if (!writing_) return;
    writing_ = false;
    g_writing.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void TempOutput::Claim(const standin::NamePartSource& draw_part) {
    namespace fs = std::filesystem;
    CheckOutputPlace(target_);
    const fs::path t(target_);
    // Same directory (so the rename is atomic), hidden, same extension (so
    // tools that sniff names are not confused).
    const std::string before = (t.parent_path() / ("." + t.stem().string() + kMarker)).string() +
                               TempHostName() + "-" + std::to_string(getpid()) + "-";
    const std::string after = t.extension().string();
    constexpr size_t kRandomDigits = 16;
    if (before.size() + kRandomDigits + after.size() + 1 > kPathMax)
        throw DriverError(target_, "path too long");
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) slot_ = i;
    }
    if (slot_ < 0) throw DriverError(target_, "too many outputs open at once");
    // The slot names the file before it exists, so that an interrupt that
    // stops waiting for this write still removes it.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temp_ = before + draw_part() + after;
        Slot& slot = g_slots[slot_];
        slot.state.store(kClaimed, std::memory_order_release);
        std::memcpy(slot.path, temp_.c_str(), temp_.size() + 1);
        slot.state.store(kActive, std::memory_order_release);
        // Readable as the finished file will be: the umask decides.
        fd_ = standin::CreateExclusive(temp_, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
        if (fd_ >= 0 && !HoldWhileWritten()) {
            close(fd_);
            fd_ = -1;
            errno = EEXIST;  // removed as another's stale file: drawn again
        }
    }
    if (fd_ < 0) {
        const int why = errno;
        g_slots[slot_].state.store(kFree, std::memory_order_release);
        slot_ = -1;
        throw DriverError(
            target_, "cannot create a temporary file beside it: " + std::string(std::strerror(why)));
    }
}

bool TempOutput::HoldWhileWritten() {
    // A run judging the file holds its lock for a moment. Whoever holds it
    // longer (any user who may read the file can lock it) is not waited
    // for: then, as where there are no such locks, the process id alone
    // tells others this writer lives.
    constexpr int kLockWaitMs = 2000;
    struct flock lock = WholeFileLock();
    bool locked = false;
    for (int waited = 0;; ++waited) {
        locked = fcntl(fd_, F_OFD_SETLK, &lock) == 0;
        if (locked || (errno != EAGAIN && errno != EACCES && errno != EINTR) || waited == kLockWaitMs)
            break;
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    // A run judging the file (the lock held it back) may have removed it.
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_nlink == 0) return false;
    // Closing the written descriptor in Commit keeps the lock: a copy of it
    // holds it until the file is renamed.
    if (locked) lock_fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return true;
}

TempOutput::~TempOutput() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && slot_ >= 0) unlink(temp_.c_str());
    if (lock_fd_ >= 0) close(lock_fd_);
    if (slot_ >= 0) g_slots[slot_].state.store(kFree, std::memory_order_release);
    EndWriting();
}

void TempOutput::Commit() {
    const int fd = fd_;
    fd_ = -1;
    // A network file system reports some failed writes only when the file
    // is closed.
    if (close(fd) != 0)
        throw DriverError(target_, std::string("cannot write: ") + std::strerror(errno));
    // What was put at the target's name while the file was made.
    CheckOutputPlace(target_);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw DriverError(target_, std::string("cannot move the finished file into place: ") +
                                       std::strerror(errno));
    committed_ = true;
    close(lock_fd_);
    lock_fd_ = -1;
}

}  // namespace velmora_driver
