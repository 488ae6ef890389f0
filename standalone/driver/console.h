// The command's own stderr. Image libraries print diagnostics of their own
// on stderr (libpng: "libpng error: ..."), which would break the one-line
// error rule; while they run, file descriptor 2 points at /dev/null, and the
// command writes its messages through a duplicate of the real stderr.
#pragma once

#include <cstdio>

namespace velmora_driver {

// Call first thing in main.
void InitConsole();
// The real stderr, whatever fd 2 points at.
std::FILE* Err();
int ErrFd();

// While alive, library output on fd 2 is discarded. Nests across threads.
class QuietLibraries {
public:
    QuietLibraries();
    ~QuietLibraries();
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;
};

}  // namespace velmora_driver
