#include "readable_file.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_error.h"

namespace velmora_driver {

namespace {

DriverError CannotRead(const std::string& path, int why) {
    return DriverError(path, std::string("cannot read: ") + std::strerror(why));
}

}  // namespace

unsigned long long CheckReadableFile(const std::string& path, const std::string& noun) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw DriverError(path, "no such file");
        // A folder on the way that this user may not search hides whether
        // the file is there: that is the reason, not its absence.
        throw CannotRead(path, errno);
    }
    if (S_ISDIR(st.st_mode)) throw DriverError(path, "is a directory, not " + noun);
    if (!S_ISREG(st.st_mode)) throw DriverError(path, "not a regular file");
    // The libraries that read the file report a refused open in words of
    // their own ("Could not open file"), without the system's reason. Not
    // blocking, in case a pipe took the file's place since.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw CannotRead(path, errno);
    close(fd);
    return static_cast<unsigned long long>(st.st_size);
}

void CheckListableFolder(const std::string& folder, const std::string& what) {
    DIR* listing = opendir(folder.c_str());
    if (listing) {
        closedir(listing);
        return;
    }
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw DriverError(what, "cannot list the folder " + folder + ": " + std::strerror(errno));
}

}  // namespace velmora_driver
