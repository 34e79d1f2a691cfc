// POSIX platform layer: paths are byte strings, so UTF-8 passes through as is.
#include "platform.h"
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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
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

// Whether the file system under `fd` writes an overwritten block somewhere
// new: btrfs, ZFS and bcachefs do (their statfs magic numbers).
Status copiesOnWrite(int fd, bool& copies) noexcept {
    copies = false;
#ifdef __linux__
    struct statfs st {};
    if (systemCalls.fstatfs(fd, &st) != 0) return systemError();
    constexpr unsigned long kBtrfs = 0x9123683E;
    constexpr unsigned long kZfs = 0x2FC12FC2;
    constexpr unsigned long kBcachefs = 0xCA451A4E;
    const auto type = static_cast<unsigned long>(st.f_type);
    copies = type == kBtrfs || type == kZfs || type == kBcachefs;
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
    // posix_fallocate really allocates the blocks (glibc writes zeros itself
    // where the file system cannot), so a full disk shows up here and not in
    // the middle of the copy back. It answers with the error itself.
    const int rc = systemCalls.posix_fallocate(native_->fd, 0, static_cast<off_t>(length));
    return rc == 0 ? Status() : errorCode(rc);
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
    if (path == nullptr || systemCalls.fstat(native_->fd, &open) != 0 || systemCalls.stat(path, &atPath) != 0) return true;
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
