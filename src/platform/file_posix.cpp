// POSIX files: paths are byte strings, so UTF-8 passes through as is.
#include "file_posix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors_posix.h"
#include "system_calls_posix.h"
#include "temporary_folder.h"
#include "volume_posix.h"

namespace zaver {

using posix::errorCode;
using posix::retryInterrupted;
using posix::systemError;

Status::Status(Cause cause) noexcept {
    switch (cause) {
    case Cause::invalidArgument: code_ = EINVAL; break;
    case Cause::outOfMemory: code_ = ENOMEM; break;
    case Cause::tooLarge: code_ = EFBIG; break;
    case Cause::endedEarly: code_ = EIO; break;
    case Cause::changed: code_ = EAGAIN; break;
    }
}

std::unique_ptr<File> posix::wrap(int fd, Status& why, bool temporary, mode_t setId) noexcept {
    auto* native = new (std::nothrow) File::Native{fd, temporary, setId};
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

namespace {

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

}  // namespace

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? dir : "/tmp";
}

File::~File() { close(); }

Status File::read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept {
    got = 0;
    while (got < count) {
        const ssize_t n = retryInterrupted([&] { return systemCalls.read(native_->fd, buffer + got, count - got); });
        if (n < 0) return systemError();
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::write(const std::uint8_t* buffer, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = retryInterrupted([&] { return systemCalls.write(native_->fd, buffer + done, count - done); });
        if (n < 0) return systemError();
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
    const int rc = retryInterrupted([&] { return systemCalls.ftruncate(native_->fd, static_cast<off_t>(length)); });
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
    const int rc = retryInterrupted([&] {
        return systemCalls.fallocate(native_->fd, 0, static_cast<off_t>(current), static_cast<off_t>(growth));
    });
    if (rc == 0) return {};
    if (!posix::unsupported(errno)) return systemError();
#endif
    // Nothing to allocate with: the free count is the best answer there is.
    std::uint64_t free = 0;
    if (const Status counted = posix::freeBytes(native_->fd, free); !counted) return counted;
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
    if (retryInterrupted([&] { return systemCalls.fcntlLock(native_->fd, F_OFD_SETLK, &whole); }) == 0) return {};
    if (errno == EAGAIN || errno == EACCES) return errorCode(EAGAIN);
    if (errno != EINVAL) return systemError();  // EINVAL: a kernel from before these locks
#endif
    if (retryInterrupted([&] { return systemCalls.flock(native_->fd, LOCK_EX | LOCK_NB); }) == 0) return {};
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
    if (const Status asked = posix::copiesOnWrite(native_->fd, copies); !asked) return asked;
    if (!copies) return {};
    // With room for the file system's own records of the new blocks.
    const std::uint64_t needed = bytes + bytes / 32 + (std::uint64_t{1} << 20);
    std::uint64_t free = 0;
    std::uint64_t unwritten = 0;
    if (const Status counted = posix::freeBytes(native_->fd, free); !counted) return counted;
    if (posix::unwrittenBytes(unwritten) && free >= needed && free - needed >= unwritten) return {};
    // Close to full: once what waits is written back, the count is true.
    if (systemCalls.syncfs(native_->fd) != 0) return systemError();
    if (const Status counted = posix::freeBytes(native_->fd, free); !counted) return counted;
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
        const ssize_t n = retryInterrupted(
            [&] { return systemCalls.copy_file_range(source.native_->fd, nullptr, native_->fd, nullptr, want, 0); });
        // A call that fails has copied nothing: the kernel tells a copy that
        // stopped part way as a short count. Other file systems, old kernels,
        // special files: not an error, just not possible here.
        if (n < 0) {
            if (posix::unsupported(errno)) return KernelCopy::unsupported;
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
    return retryInterrupted([&] { return systemCalls.fsync(native_->fd); }) == 0 ? Status() : systemError();
}

Status File::linkCount(std::uint64_t& links) noexcept {
    struct stat st {};
    if (systemCalls.fstat(native_->fd, &st) != 0) return systemError();
    links = static_cast<std::uint64_t>(st.st_nlink);
    return {};
}

bool File::isOpen() const noexcept { return native_ != nullptr; }

Status File::close() noexcept {
    if (native_ == nullptr) return {};
    struct stat st {};
    if (native_->setId != 0 && systemCalls.fstat(native_->fd, &st) == 0 && (st.st_mode & native_->setId) != native_->setId) {
        systemCalls.fchmod(native_->fd, (st.st_mode & 07777) | native_->setId);
    }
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
    // Non-blocking only for the open itself: opening a FIFO would otherwise
    // wait, with the caller's thread, for a writer.
    const int fd =
        retryInterrupted([&] { return systemCalls.open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0); });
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
    struct stat st {};
    const bool update = flags == O_RDWR && systemCalls.fstat(fd, &st) == 0;
    return posix::wrap(fd, why, false, update ? st.st_mode & (S_ISUID | S_ISGID) : 0);
}

std::unique_ptr<File> openTemporaryFile(Status& why) noexcept {
    try {
        const std::string dir = temporaryDirectory();
#ifdef O_TMPFILE
        // Never has a name, so nothing can be left behind even if we die.
        const int unnamed = systemCalls.open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (unnamed >= 0) return posix::wrap(unnamed, why, true);
#endif
        // What the named file meets is the answer: the folder is missing, or
        // full, or read-only for it as well.
        std::string name = dir + "/zaver-XXXXXX";
        const int fd = systemCalls.mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            why = systemError();
            return nullptr;
        }
        systemCalls.unlink(name.c_str());
        return posix::wrap(fd, why, true);
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

Status isSymbolicLink(const char* path, bool& link) noexcept {
    struct stat st {};
    if (path == nullptr) return Cause::invalidArgument;
    if (systemCalls.lstat(path, &st) != 0) return systemError();
    link = S_ISLNK(st.st_mode);
    return {};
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
