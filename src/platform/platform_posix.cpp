// POSIX platform layer: paths are byte strings, so UTF-8 passes through as is.
#include "platform.h"
#include "replacement_name.h"
#include "system_calls_posix.h"
#include "temporary_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace zaver {

Status::Status(Cause cause) noexcept {
    switch (cause) {
    case Cause::invalidArgument: code_ = EINVAL; break;
    case Cause::outOfMemory: code_ = ENOMEM; break;
    case Cause::tooLarge: code_ = EFBIG; break;
    case Cause::endedEarly: code_ = EIO; break;
    case Cause::changed: code_ = EAGAIN; break;
    }
}

struct File::Native {
    int fd;
    // One of our own fresh temporary files: see File::copyFrom.
    bool temporary;
};

namespace {

// The error of the system call that just failed. A call that failed
// without saying why still fails.
Status systemError() noexcept { return Status::fromCode(errno > 0 ? static_cast<std::uint32_t>(errno) : EIO); }

Status errorCode(int error) noexcept { return Status::fromCode(static_cast<std::uint32_t>(error)); }

std::unique_ptr<File> wrap(int fd, Status& why, bool temporary = false) noexcept {
    auto* native = new (std::nothrow) File::Native{fd, temporary};
    if (native == nullptr) {
        systemCalls.close(fd);
        why = Cause::outOfMemory;
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) File(native));
    if (!file) {
        systemCalls.close(fd);
        delete native;
        why = Cause::outOfMemory;
    }
    return file;
}

// Zero when the file may be used as the MP3 or the picture, else the errno
// that refuses it: only a regular file.
int refusalFor(const struct stat& st) noexcept {
    // Reading a directory "works" on POSIX until the first read; refuse it up
    // front as Windows does.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A FIFO or a socket has no length and no start to seek back to.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return ESPIPE;
    // A device (/dev/null, a terminal, a disk) is no file to tag.
    if (!S_ISREG(st.st_mode)) return ENODEV;
    return 0;
}

int refusal(int fd) noexcept {
    struct stat st {};
    if (systemCalls.fstat(fd, &st) != 0) return errno;
    return refusalFor(st);
}

// Asked before the open as well: opening some devices already does
// something (a serial line rises, a watchdog starts).
int refusalByPath(const char* path) noexcept {
    struct stat st {};
    if (systemCalls.stat(path, &st) != 0) return 0;  // the open reports why
    return refusalFor(st);
}

// Whether the file system under `fd` may write an overwritten block
// somewhere new: btrfs, ZFS and bcachefs do (their statfs magic numbers);
// and a file system that only passes writes on to another (overlayfs, FUSE
// mounts such as sshfs and bindfs, 9p, a network share) may lie over one
// of them, which it does not say, so it is taken to.
Status copiesOnWrite(int fd, bool& copies) noexcept {
    copies = false;
#ifdef __linux__
    struct statfs st {};
    if (systemCalls.fstatfs(fd, &st) != 0) return systemError();
    constexpr unsigned long kCopyOnWrite[] = {
        0x9123683E,  // btrfs
        0x2FC12FC2,  // ZFS
        0xCA451A4E,  // bcachefs
        0x794C7630,  // overlayfs
        0x65735546,  // FUSE
        0x01021997,  // 9p
        0x00006969,  // NFS
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
    };
    const auto type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
    copies = std::find(std::begin(kCopyOnWrite), std::end(kCopyOnWrite), type) != std::end(kCopyOnWrite);
#else
    (void)fd;
#endif
    return {};
}

Status freeBytes(int fd, std::uint64_t& bytes) noexcept {
    struct statvfs st {};
    if (systemCalls.fstatvfs(fd, &st) != 0) return systemError();
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return {};
}

// Data written but not yet given its blocks ("Dirty" and "Writeback" in
// /proc/meminfo, for the whole system): btrfs counts it as used only once
// it is written back, so a free count may still include it. Unknown (false)
// when it cannot be read.
bool unwrittenBytes(std::uint64_t& bytes) noexcept {
    const int fd = systemCalls.open("/proc/meminfo", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char text[8192];
    std::size_t length = 0;
    while (length < sizeof text - 1) {
        const ssize_t n = systemCalls.read(fd, text + length, sizeof text - 1 - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    systemCalls.close(fd);
    text[length] = '\0';
    int found = 0;
    bytes = 0;
    for (const char* name : {"\nDirty:", "\nWriteback:"}) {
        const char* at = std::strstr(text, name);
        if (at == nullptr) continue;
        bytes += std::strtoull(at + std::strlen(name), nullptr, 10) * 1024;  // in kB
        ++found;
    }
    return found == 2;
}

}  // namespace

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? dir : "/tmp";
}

File::~File() { close(); }

Status File::read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept {
    got = 0;
    while (got < count) {
        const ssize_t n = systemCalls.read(native_->fd, buffer + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::write(const std::uint8_t* buffer, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = systemCalls.write(native_->fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError();
        }
        if (n == 0) return errorCode(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::seek(std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Cause::invalidArgument;
    if (systemCalls.lseek(native_->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) return systemError();
    return {};
}

Status File::size(std::uint64_t& length) noexcept {
    struct stat st {};
    if (systemCalls.fstat(native_->fd, &st) != 0) return systemError();
    length = static_cast<std::uint64_t>(st.st_size);
    return {};
}

Status File::truncate(std::uint64_t length) noexcept {
    int rc;
    do {
        rc = systemCalls.ftruncate(native_->fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status() : systemError();
}

Status File::reserve(std::uint64_t length) noexcept {
    std::uint64_t current = 0;
    if (const Status sized = size(current); !sized) return sized;
    if (length <= current) return {};
    const std::uint64_t growth = length - current;
#ifdef __linux__
    // fallocate really allocates the blocks, so a full disk shows up here and
    // not in the middle of the copy back. Only the growth is asked for: a
    // request from offset 0 counts the blocks the file has as needed again
    // on some file systems (XFS). Not posix_fallocate: where the file system
    // cannot, the C library writes a byte into every block instead, a round
    // trip each on a network mount, and past the end of a file on some FUSE
    // drivers a damaging one.
    int rc;
    do {
        rc = systemCalls.fallocate(native_->fd, 0, static_cast<off_t>(current), static_cast<off_t>(growth));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return {};
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return systemError();
#endif
    // Nothing to allocate with: the free count is the best answer there is.
    std::uint64_t free = 0;
    if (const Status counted = freeBytes(native_->fd, free); !counted) return counted;
    return free >= growth ? Status() : errorCode(ENOSPC);
}

// POSIX locks bind only the programs that ask for them: none refuses a write.
Status File::freeOfLocks() noexcept { return {}; }

Status File::lockForUpdate() noexcept {
#ifdef F_OFD_SETLK
    // A lock of the open file, not of the process: a second call in this
    // process meets it too, and closing another descriptor of the file does
    // not let it go.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int rc;
    do {
        rc = systemCalls.fcntlLock(native_->fd, F_OFD_SETLK, &whole);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return {};
    if (errno == EAGAIN || errno == EACCES) return errorCode(EAGAIN);
    if (errno != EINVAL) return systemError();  // EINVAL: a kernel from before these locks
#else
    int rc;
#endif
    do {
        rc = systemCalls.flock(native_->fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return {};
    return errno == EWOULDBLOCK ? errorCode(EAGAIN) : systemError();
}

Status File::identity(FileIdentity& identity) noexcept {
    struct stat st {};
    if (systemCalls.fstat(native_->fd, &st) != 0) return systemError();
    identity = {static_cast<std::uint64_t>(st.st_dev), {static_cast<std::uint64_t>(st.st_ino), 0}};
    return {};
}

bool File::namedBy(const char* path) noexcept {
    struct stat open {};
    struct stat atPath {};
    if (path == nullptr || systemCalls.fstat(native_->fd, &open) != 0) return true;
    if (systemCalls.stat(path, &atPath) != 0) return errno != ENOENT && errno != ENOTDIR;
    return open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

Status File::roomToOverwrite(std::uint64_t bytes) noexcept {
    bool copies = false;
    if (const Status asked = copiesOnWrite(native_->fd, copies); !asked) return asked;
    if (!copies) return {};
    // With room for the file system's own records of the new blocks.
    const std::uint64_t needed = bytes + bytes / 32 + (std::uint64_t{1} << 20);
    std::uint64_t free = 0;
    std::uint64_t unwritten = 0;
    if (const Status counted = freeBytes(native_->fd, free); !counted) return counted;
    if (unwrittenBytes(unwritten) && free >= needed && free - needed >= unwritten) return {};
    // Close to full: once what waits is written back, the count is true.
    if (systemCalls.syncfs(native_->fd) != 0) return systemError();
    if (const Status counted = freeBytes(native_->fd, free); !counted) return counted;
    return free >= needed ? Status() : errorCode(ENOSPC);
}

File::KernelCopy File::copyFrom(File& source, std::uint64_t count, std::uint64_t& copied, Status& why) noexcept {
    copied = 0;
    // Into a fresh file, large writes from the caller's buffer beat the
    // kernel's copy, which fills the new file in small batches (see
    // docs/performance.md).
    if (native_->temporary) return KernelCopy::unsupported;
    // Large requests keep the number of calls small; the kernel copies
    // through the page cache, so no memory of ours grows with them.
    constexpr std::uint64_t kRequest = std::uint64_t{1} << 30;
    while (copied < count) {
        const auto want = static_cast<std::size_t>(std::min(count - copied, kRequest));
        const ssize_t n = systemCalls.copy_file_range(source.native_->fd, nullptr, native_->fd, nullptr, want, 0);
        // A call that fails has copied nothing: the kernel tells a copy that
        // stopped part way as a short count.
        if (n < 0) {
            if (errno == EINTR) continue;
            // Other file systems, old kernels, special files: not an error,
            // just not possible here.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                return KernelCopy::unsupported;
            }
            why = systemError();
            return KernelCopy::failed;
        }
        if (n == 0) {
            why = Cause::endedEarly;  // the source ended before `count` bytes
            return KernelCopy::failed;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    return KernelCopy::done;
}

Status File::flush() noexcept { return {}; }  // writes go straight to the kernel

Status File::sync() noexcept {
    int rc;
    do {
        rc = systemCalls.fsync(native_->fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Status() : systemError();
}

Status File::linkCount(std::uint64_t& links) noexcept {
    struct stat st {};
    if (systemCalls.fstat(native_->fd, &st) != 0) return systemError();
    links = static_cast<std::uint64_t>(st.st_nlink);
    return {};
}

Status File::close() noexcept {
    if (native_ == nullptr) return {};
    const int rc = systemCalls.close(native_->fd);
    const Status closed = rc == 0 ? Status() : systemError();
    delete native_;
    native_ = nullptr;
    return closed;
}

std::unique_ptr<File> openUtf8(const char* path, const char* mode, Status& why) noexcept {
    if (path == nullptr || mode == nullptr) {
        why = Cause::invalidArgument;
        return nullptr;
    }
    int flags;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
    } else if (std::strcmp(mode, "r+b") == 0) {
        flags = O_RDWR;
    } else {
        why = Cause::invalidArgument;
        return nullptr;
    }
    if (const int refused = refusalByPath(path); refused != 0) {
        why = errorCode(refused);
        return nullptr;
    }
    int fd;
    do {
        // Non-blocking only for the open itself: opening a FIFO would
        // otherwise wait, with the caller's thread, for a writer.
        fd = systemCalls.open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = systemError();
        return nullptr;
    }
    const int refused = refusal(fd);
    if (refused != 0 || systemCalls.fcntlFlags(fd, F_SETFL, systemCalls.fcntlFlags(fd, F_GETFL, 0) & ~O_NONBLOCK) != 0) {
        why = refused != 0 ? errorCode(refused) : systemError();
        systemCalls.close(fd);
        return nullptr;
    }
    return wrap(fd, why);
}

std::unique_ptr<File> openTemporaryFile(Status& why) noexcept {
    try {
        const std::string dir = temporaryDirectory();
        int fd = -1;
#ifdef O_TMPFILE
        // Never has a name, so nothing can be left behind even if we die.
        fd = systemCalls.open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) return wrap(fd, why, true);
#endif
        // What the named file meets is the answer: the folder is missing, or
        // full, or read-only for it as well.
        std::string name = dir + "/zaver-XXXXXX";
        fd = systemCalls.mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            why = systemError();
            return nullptr;
        }
        systemCalls.unlink(name.c_str());
        return wrap(fd, why, true);
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

namespace {

// The folder and the name of a path, split at its last '/'.
struct PathParts {
    std::string folder;
    std::string name;
};

bool splitPath(const char* path, PathParts& parts) {
    const std::string whole(path);
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        parts = {".", whole};
    } else {
        parts = {slash == 0 ? "/" : whole.substr(0, slash), whole.substr(slash + 1)};
    }
    return !parts.name.empty() && parts.name != "." && parts.name != "..";
}

}  // namespace

struct Replacement::Native {
    File file;
    int folder = -1;       // the folder, open for its sync
    std::string path;      // the original's path, as the caller gave it
    std::string hidden;    // the new file's path once it has a name
    bool named = false;    // the new file has the hidden name
    bool replaced = false;
    Native(File::Native* open) noexcept : file(open) {}
};

namespace {

bool sameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Steps that a file system may simply not have; skipped where it has not.
bool unsupported(int error) noexcept {
    return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

#ifdef __linux__
// The names of the extended attributes of `fd`, each NUL-terminated; empty
// where the file system has none.
Status attributeNames(int fd, std::string& names) {
    names.clear();
    for (;;) {
        const ssize_t size = systemCalls.flistxattr(fd, nullptr, 0);
        if (size < 0) return unsupported(errno) ? Status() : systemError();
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return {};
        const ssize_t got = systemCalls.flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return {};
        }
        if (errno != ERANGE) return systemError();  // ERANGE: it grew meanwhile
    }
}

Status attributeValue(int fd, const char* name, std::string& value) {
    for (;;) {
        const ssize_t size = systemCalls.fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return systemError();
        value.resize(static_cast<std::size_t>(size));
        if (size == 0) return {};
        const ssize_t got = systemCalls.fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return {};
        }
        if (errno != ERANGE) return systemError();
    }
}

template <typename Each>
Status forEachName(const std::string& names, Each each) {
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        if (const Status done = each(name); !done) return done;
        at += std::strlen(name) + 1;
    }
    return {};
}

// Every extended attribute of `from` on `to`, and none besides (a default
// ACL of the folder, say, gives a new file one of its own).
Status copyAttributes(int from, int to) {
    std::string names;
    std::string value;
    if (const Status listed = attributeNames(from, names); !listed) return listed;
    const Status copied = forEachName(names, [&](const char* name) {
        if (const Status got = attributeValue(from, name, value); !got) return got;
        return systemCalls.fsetxattr(to, name, value.data(), value.size(), 0) == 0 ? Status() : systemError();
    });
    if (!copied) return copied;
    std::string own;
    if (const Status listed = attributeNames(to, own); !listed) return listed;
    return forEachName(own, [&](const char* name) {
        if (systemCalls.fgetxattr(from, name, nullptr, 0) >= 0) return Status();
        return systemCalls.fremovexattr(to, name) == 0 ? Status() : systemError();
    });
}

// The flags that chattr sets and lsattr shows, of those a new file can be
// given: no access times, no dump, compression or none, no copy on write,
// synchronous writes. The file system's own (extents, inline data) differ
// between files and are left alone.
constexpr int kVisibleFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_SYNC_FL;

// The visible flags of `from` on `to`, checked; a file system without such
// flags has none to carry.
Status copyFlags(int from, int to) {
    int want = 0;
    if (systemCalls.ioctlFlags(from, FS_IOC_GETFLAGS, &want) != 0) {
        return errno == ENOTTY || unsupported(errno) ? Status() : systemError();
    }
    int have = 0;
    if (systemCalls.ioctlFlags(to, FS_IOC_GETFLAGS, &have) != 0) return (want & kVisibleFlags) == 0 ? Status() : systemError();
    if ((have & kVisibleFlags) == (want & kVisibleFlags)) return {};
    int flags = (have & ~kVisibleFlags) | (want & kVisibleFlags);
    if (systemCalls.ioctlFlags(to, FS_IOC_SETFLAGS, &flags) != 0) return systemError();
    if (systemCalls.ioctlFlags(to, FS_IOC_GETFLAGS, &have) != 0) return systemError();
    return (have & kVisibleFlags) == (want & kVisibleFlags) ? Status() : errorCode(EPERM);
}

// Whether `to` has exactly the extended attributes of `from`, with the same
// values.
Status sameAttributes(int from, int to, bool& same) {
    std::string names;
    std::string own;
    std::string value;
    std::string ownValue;
    if (const Status listed = attributeNames(from, names); !listed) return listed;
    if (const Status listed = attributeNames(to, own); !listed) return listed;
    same = names.size() == own.size();
    if (!same) return {};
    return forEachName(names, [&](const char* name) {
        if (const Status got = attributeValue(from, name, value); !got) return got;
        if (const Status got = attributeValue(to, name, ownValue); !got) {
            same = false;
            return got.code() == ENODATA ? Status() : got;
        }
        same = same && value == ownValue;
        return Status();
    });
}
#endif

// Swaps the two names in one step where the file system can (renameat2's
// RENAME_EXCHANGE), so that what stood at `to` can be checked, and put back,
// afterwards. False with errno when it cannot.
bool exchange(const char* from, const char* to) noexcept {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return systemCalls.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0;
#else
    (void)from;
    (void)to;
    errno = EINVAL;
    return false;
#endif
}

// Makes a folder's entries durable; a file system that cannot sync a folder
// (some FUSE mounts) is taken at its word.
Status syncFolder(int folder) noexcept {
    int rc;
    do {
        rc = systemCalls.fsync(folder);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || unsupported(errno) || errno == EBADF) return {};
    return systemError();
}

}  // namespace

Replacement::~Replacement() {
    if (native_ == nullptr) return;
    native_->file.close();
    if (native_->named && !native_->replaced) systemCalls.unlink(native_->hidden.c_str());
    if (native_->folder >= 0) systemCalls.close(native_->folder);
    delete native_;
}

File& Replacement::file() noexcept { return native_->file; }

bool Replacement::inPlace() const noexcept { return native_->replaced; }

Status Replacement::takeAttributesOf(File& original) noexcept {
    const int from = original.native_->fd;
    const int to = native_->file.native_->fd;
    struct stat want {};
    struct stat have {};
    if (systemCalls.fstat(from, &want) != 0 || systemCalls.fstat(to, &have) != 0) return systemError();
    // Owner first: a change of owner clears the set-id bits and a security
    // capability.
    if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) && systemCalls.fchown(to, want.st_uid, want.st_gid) != 0) {
        return systemError();
    }
    try {
#ifdef __linux__
        if (const Status copied = copyAttributes(from, to); !copied) return copied;
        // Before any content: a file takes no copy on write only while empty.
        if (const Status copied = copyFlags(from, to); !copied) return copied;
#endif
        // The mode last: an access ACL set above set the mode's bits as well.
        if (systemCalls.fchmod(to, want.st_mode & 07777) != 0) return systemError();
        bool same = true;
#ifdef __linux__
        if (const Status compared = sameAttributes(from, to, same); !compared) return compared;
#endif
        if (systemCalls.fstat(to, &have) != 0) return systemError();
        same = same && have.st_uid == want.st_uid && have.st_gid == want.st_gid &&
               (have.st_mode & 07777) == (want.st_mode & 07777);
        // The file system took the request and kept something else (an ACL
        // that it maps, a mode that its mount options fix).
        return same ? Status() : errorCode(EPERM);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status Replacement::replace(File& original) noexcept {
    if (const Status synced = native_->file.sync(); !synced) return synced;
    return putInPlace(original, true);
}

Status Replacement::replaceUnsynced(File& original) noexcept { return putInPlace(original, false); }

Status Replacement::syncFolder() noexcept { return zaver::syncFolder(native_->folder); }

Status Replacement::putInPlace(File& original, bool durable) noexcept {
    Native& n = *native_;
    struct stat written {};
    if (systemCalls.fstat(n.file.native_->fd, &written) != 0) return systemError();
#ifdef __linux__
    if (!n.named) {
        // The unnamed file gets its name only now, just to be renamed.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", n.file.native_->fd);
        // Without /proc, by the descriptor itself, which needs a privilege.
        if (systemCalls.linkat(AT_FDCWD, self, AT_FDCWD, n.hidden.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            (errno != ENOENT || systemCalls.linkat(n.file.native_->fd, "", AT_FDCWD, n.hidden.c_str(), AT_EMPTY_PATH) != 0)) {
            return systemError();
        }
        n.named = true;
    }
#endif
    if (const Status closed = n.file.close(); !closed) return closed;

    struct stat old {};
    if (systemCalls.fstat(original.native_->fd, &old) != 0) return systemError();
    struct stat found {};
    const bool swapped = exchange(n.hidden.c_str(), n.path.c_str());
    if (swapped) {
        // What stood at the path now has the hidden name: put it back unless
        // it is the file that was read.
        if (systemCalls.lstat(n.hidden.c_str(), &found) != 0 || !sameFile(found, old)) {
            const Status back = exchange(n.hidden.c_str(), n.path.c_str()) ? Status() : systemError();
            return back ? Status(Cause::changed) : back;
        }
    } else {
        if (errno == ENOENT) return Cause::changed;  // renamed away or deleted meanwhile
        if (!unsupported(errno)) return systemError();
        // Without an exchange, the path is looked at just before the rename;
        // a change in between is not seen.
        if (systemCalls.lstat(n.path.c_str(), &found) != 0 || !sameFile(found, old)) return Cause::changed;
        if (systemCalls.rename(n.hidden.c_str(), n.path.c_str()) != 0) return systemError();
    }
    n.replaced = true;
    if (!durable) {
        // The caller syncs the folder once for all its files; the old file
        // goes at once, so that a kill leaves no more beside the song than
        // it would in replace.
        if (swapped) systemCalls.unlink(n.hidden.c_str());
    } else if (const Status synced = zaver::syncFolder(n.folder); !synced) {
        // Not known to be on the disk: with the old file still at hand, it
        // goes back, and the new one away.
        if (swapped && exchange(n.hidden.c_str(), n.path.c_str())) n.replaced = false;
        return synced;
    } else if (swapped) {
        // The old file, and its name made durable too: a power cut would
        // otherwise leave the old song beside the new one. The new one is on
        // the disk either way, so a failure here is not the call's.
        systemCalls.unlink(n.hidden.c_str());
        (void)zaver::syncFolder(n.folder);
    }
    struct stat atPath {};
    if (systemCalls.stat(n.path.c_str(), &atPath) != 0 || !sameFile(atPath, written)) return Cause::changed;
    return {};
}

std::unique_ptr<Replacement> createReplacementBeside(const char* path, Status& why) noexcept {
    try {
        PathParts parts;
        if (path == nullptr || !splitPath(path, parts)) {
            why = Cause::invalidArgument;
            return nullptr;
        }
        const std::string hidden =
            (parts.folder == "/" ? "" : parts.folder) + "/" + replacementName(parts.name);
        const int folder = systemCalls.open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (folder < 0) {
            why = systemError();
            return nullptr;
        }
        bool named = false;
        int fd = -1;
#ifdef O_TMPFILE
        fd = systemCalls.open(parts.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            why = systemError();  // the folder refuses new files (no write permission, say)
            systemCalls.close(folder);
            return nullptr;
        }
#endif
        if (fd < 0) {
            fd = systemCalls.open(hidden.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            named = fd >= 0;
        }
        if (fd < 0) {
            why = systemError();
            systemCalls.close(folder);
            return nullptr;
        }
        auto* open = new (std::nothrow) File::Native{fd, true};
        auto* native = open != nullptr ? new (std::nothrow) Replacement::Native(open) : nullptr;
        if (native == nullptr) {
            delete open;
            systemCalls.close(fd);
            if (named) systemCalls.unlink(hidden.c_str());
            systemCalls.close(folder);
            why = Cause::outOfMemory;
            return nullptr;
        }
        native->folder = folder;
        native->named = named;
        std::unique_ptr<Replacement> replacement(new (std::nothrow) Replacement(native));
        if (!replacement) {
            native->file.close();
            if (named) systemCalls.unlink(hidden.c_str());
            systemCalls.close(folder);
            delete native;
            why = Cause::outOfMemory;
            return nullptr;
        }
        native->path = path;
        native->hidden = hidden;
        return replacement;
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

Status removeLeftoverReplacement(const char* path) noexcept {
    try {
        PathParts parts;
        if (path == nullptr || !splitPath(path, parts)) return {};
        const std::string hidden = (parts.folder == "/" ? "" : parts.folder) + "/" + replacementName(parts.name);
        struct stat st {};
        if (systemCalls.lstat(hidden.c_str(), &st) == 0 && S_ISREG(st.st_mode)) systemCalls.unlink(hidden.c_str());
        return {};
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status isSymbolicLink(const char* path, bool& link) noexcept {
    struct stat st {};
    if (path == nullptr) return Cause::invalidArgument;
    if (systemCalls.lstat(path, &st) != 0) return systemError();
    link = S_ISLNK(st.st_mode);
    return {};
}

bool isRefusal(Status why) noexcept {
    switch (static_cast<int>(why.code())) {
    case EACCES: case EPERM: case EROFS: case EOPNOTSUPP: case ENOSYS: case EINVAL:
    case ENOSPC: case EDQUOT: case EXDEV: case EEXIST: case EMLINK: case ENAMETOOLONG: case EBUSY:
    case ETXTBSY: case ENOENT: case ENOTDIR:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return true;
    default:
        return false;
    }
}

Status pathExists(const char* path) noexcept {
    if (path == nullptr || *path == '\0') return Cause::invalidArgument;
    struct stat st {};
    return systemCalls.stat(path, &st) == 0 ? Status() : systemError();
}

void reportFailure(const char* message, Status why) noexcept {
    errno = static_cast<int>(why.code());
    std::perror(message);
}

CallersLastError::CallersLastError() noexcept : saved_(errno) {}

void CallersLastError::set(Status status) const noexcept {
    errno = status.ok() ? saved_ : static_cast<int>(status.code());
}

}  // namespace zaver
