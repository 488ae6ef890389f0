// Temporary files beside a target, under names nobody can guess and so plant
// a link or a file at beforehand: a process id and a counter are guessable.
#pragma once

#include <functional>
#include <string>

namespace standin {

// 16 lowercase hex digits from the system's random source.
std::string UnguessablePart();

// Creates `path` for writing, only if nothing, not even a dangling link, is
// at that name, with permission bits `mode` (before the umask). Returns the
// open descriptor; -1 with errno set (EEXIST when the name is taken).
int CreateExclusive(const std::string& path, unsigned mode);

// Where the middle of a temporary name comes from: UnguessablePart, or in
// tests a source whose first draw is known, to plant something there.
using NamePartSource = std::function<std::string()>;

// Creates `before + draw_part() + after` (a path) for writing, only if
// nothing, not even a dangling link, is at that name, with permission bits
// `mode` (before the umask); a taken name is drawn again. Returns the open
// descriptor and sets *path; -1 with errno set when it cannot be made.
int CreateUniqueFile(const std::string& before, const std::string& after, unsigned mode,
                     std::string* path, const NamePartSource& draw_part = UnguessablePart);

}  // namespace standin
