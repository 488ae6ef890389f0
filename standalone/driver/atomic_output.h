// Outputs appear only when complete: each is written to a temporary file
// beside the target and renamed over it at the end. An interrupted run
// (SIGINT, SIGTERM, SIGHUP) removes the temporary files it has open and exits
// 128 + the signal; frames already renamed stay. With an interrupt watch
// (interrupt_watch.h) it stops its work first and ends as after a failure,
// every thread joined. A run killed outright (SIGKILL) cannot; the next run
// over the same targets removes what it left.
//
// The temporary name of "dir/NAME.EXT" is "dir/.NAME.velmora-HOST-PID-R.EXT":
// hidden, in the same folder (so the rename is atomic), the same extension
// (for tools that sniff names), naming the host and process that write it,
// and R, 16 random hex digits, so that nobody can plant a link or a file at
// the name beforehand; it is created only where nothing is. A process id
// means something only on its own host, so only files written on this host
// are judged; and only in its own PID namespace, so the writer also holds
// a lock on its file (an open file description's lock, which holds across
// namespaces) while it writes it, and a file whose lock is held is never
// judged stale.
//
// Only a regular file, or a link to one, is replaced: a device, a pipe or a
// folder at a target's name is refused.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "standin/unique_file.h"

namespace velmora_driver {

// Installs the handlers; call once before the first TempOutput.
void InstallInterruptHandlers();

// Run from the interrupt handler before it exits (async-signal-safe code
// only), e.g. to end a progress line.
void SetInterruptHook(void (*hook)());

// While `fd` is not -1, the first interrupting signal writes one byte to it
// and returns, for the watch reading the other end to stop the work; a
// second signal ends the process at once (EndInterrupted). Setting -1 returns
// once no handler is using the previous descriptor any more.
void SetInterruptWatch(int fd);

// The signal that interrupted the run, or 0.
int InterruptSignal();

// Ends the process interrupted by `sig`, from a handler or any thread: waits
// (a while) for the writes under way, removes the temporary files still
// open, runs the hook, says "velmora: interrupted" and exits 128 + `sig`
// without unwinding. Async-signal-safe.
[[noreturn]] void EndInterrupted(int sig);

// The host's name as temporary names carry it.
std::string TempHostName();

struct StaleTemporaries {
    std::vector<std::string> removed;  // left by processes of this host that are gone
    std::vector<std::string> foreign;  // written on another host: left alone
};
// Removes the temporary files of `targets` whose process is gone: exactly the
// names TempOutput gives those targets, regular files only, of this host,
// whose writer's lock is not held. A process that is alive keeps its files
// unless it started after the file was last written (its id was reused), or
// the file has not been written for an hour.
StaleTemporaries RemoveStaleTemporaries(const std::vector<std::string>& targets);

// "no such folder: out (mkdir -p out makes it)": an output's folder is not
// made behind the user's back (a typo would scatter files), but the fix is named.
std::string NoSuchFolder(const std::string& folder);

// Throws DriverError naming `target` unless it can be written: its folder is a
// folder this process may write into, and the target is absent or a regular
// file (or a link to one). Checked before the work that makes the output,
// and again when it is written.
void CheckOutputPlace(const std::string& target);

class TempOutput {
public:
    // Creates the temporary file beside `target`, empty, after
    // CheckOutputPlace; `draw_part` gives the random part of its name (a
    // test's source makes the first name known). Throws DriverError.
    explicit TempOutput(const std::string& target,
                        const standin::NamePartSource& draw_part = standin::UnguessablePart);
    ~TempOutput();  // removes the temporary file unless committed
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::string& Path() const { return temp_; }
    // The open temporary file: writing through it rather than opening
    // Path() again writes the file that was created, whatever is put at
    // its name meanwhile.
    int Descriptor() const { return fd_; }
    // Closes the temporary file and renames it over the target, which must
    // still be absent or a regular file. Throws DriverError.
    void Commit();

private:
    void Claim(const standin::NamePartSource& draw_part);
    // Takes the lock that tells other runs the file is being written; false
    // when the file was removed before it could be taken.
    bool HoldWhileWritten();
    void EndWriting();

    std::string target_;
    std::string temp_;
    int slot_ = -1;
    int fd_ = -1;
    int lock_fd_ = -1;  // holds the lock from HoldWhileWritten until the rename
    bool committed_ = false;
    bool writing_ = false;
    sigset_t saved_mask_;
};

}  // namespace velmora_driver
