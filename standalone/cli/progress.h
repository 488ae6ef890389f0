// The progress bar on stderr: frames done, and how far the host's iterations
// inside the current frame have come. Drawn only when enabled (stderr is a
// terminal and --quiet was not given); messages printed through it clear the
// bar first so they never mix with it.
#pragma once

#include <mutex>
#include <string>

namespace velmora_cli {

class Progress {
public:
    Progress(bool enabled, long total_frames);
    ~Progress();

    // Thread-safe; each redraws only when what it shows has changed.
    void FrameDone();
    // The frame number a render has started on, shown as the sequence's
    // own number ("frame 1003") beside the count.
    void Rendering(long frame);
    void Iteration(long done, long total);
    // A line for the user (stderr), bar or no bar.
    void Message(const std::string& line);
    void Finish();

    // Whether stderr is a terminal.
    static bool StderrIsTerminal();

private:
    void DrawLocked();
    void ClearLocked();

    std::mutex mutex_;
    bool enabled_;
    bool drawn_ = false;
    long total_;
    long done_ = 0;
    long frame_ = -1;  // the last frame started; -1 before the first
    // Inside a frame: the host reports each iteration on its own, so the
    // frame's share is estimated from the iterations finished so far against
    // the count the first frame needed; it never moves backwards.
    long iterations_done_ = 0;       // in the current frame
    long iterations_per_frame_ = 0;  // learned from the first frame
    double fraction_ = 0.0;          // of the current frame
    std::string last_;
};

}  // namespace velmora_cli
