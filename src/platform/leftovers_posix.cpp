// What a killed call left beside an MP3: a new file under a name of the
// call's own kind that no live call holds. A live call holds a lock on its
// new file from its creation to its removal (or the end of the exchange), so
// a file whose lock can be taken at once is nobody's any more. A user's file
// never has such a name by chance; the old fixed name is left alone.
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors_posix.h"
#include "new_file_name_posix.h"
#include "platform.h"
#include "system_calls_posix.h"

namespace zaver {

namespace {

// Closed at the end of the scope, whatever way it is left.
struct OpenFolder {
    int fd = -1;
    void* names = nullptr;
    ~OpenFolder() {
        if (names != nullptr) systemCalls.closedir(names);
        if (fd >= 0) systemCalls.close(fd);
    }
};

// Removes `name` from `folder` if it is a regular file nobody holds, and
// the very file that was locked.
void removeIfLeftOver(int folder, const char* name) noexcept {
    const int fd = posix::retryInterrupted([&] {
        return systemCalls.openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    });
    if (fd < 0) return;
    struct stat locked {};
    struct stat named {};
    if (systemCalls.fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) &&
        posix::retryInterrupted([&] { return systemCalls.flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
        systemCalls.fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
        systemCalls.unlinkat(folder, name, 0);
    }
    systemCalls.close(fd);
}

}  // namespace

Status removeLeftoverReplacement(const char* path) noexcept {
    try {
        posix::PathParts parts;
        if (path == nullptr || !posix::splitPath(path, parts)) return {};
        OpenFolder folder;
        // By openat, like every step of the sweep: none of them is the
        // call's to fail on.
        folder.fd = posix::retryInterrupted(
            [&] { return systemCalls.openat(AT_FDCWD, parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
        if (folder.fd < 0) return {};
        OpenFolder listing;
        listing.fd = systemCalls.fcntlFlags(folder.fd, F_DUPFD_CLOEXEC, 0);
        if (listing.fd < 0) return {};
        listing.names = systemCalls.fdopendir(listing.fd);
        if (listing.names == nullptr) return {};
        listing.fd = -1;  // closedir's now
        // Names first, removals after: a folder read while it changes may
        // skip or repeat names.
        std::string found;
        while (const dirent* entry = systemCalls.readdir(listing.names)) {
            if (posix::isNewFileName(parts.name, entry->d_name)) {
                found += entry->d_name;
                found += '\0';
            }
        }
        for (std::size_t at = 0; at < found.size();) {
            const char* name = found.c_str() + at;
            removeIfLeftOver(folder.fd, name);
            at += std::char_traits<char>::length(name) + 1;
        }
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver
