// POSIX platform layer: paths are byte strings, so UTF-8 passes through as is.
#include "platform.h"
#include "temporary_folder.h"

#include <algorithm>
#include <cerrno>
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

struct File::Native {
    int fd;
    // One of our own fresh temporary files: see File::copyFrom.
    bool temporary;
};

namespace {

std::unique_ptr<File> wrap(int fd, bool temporary = false) noexcept {
    auto* native = new (std::nothrow) File::Native{fd, temporary};
    if (native == nullptr) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) File(native));
    if (!file) {
        ::close(fd);
        delete native;
        errno = ENOMEM;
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
    if (::fstat(fd, &st) != 0) return errno;
    return refusalFor(st);
}

// Asked before the open as well: opening some devices already does
// something (a serial line rises, a watchdog starts).
int refusalByPath(const char* path) noexcept {
    struct stat st {};
    if (::stat(path, &st) != 0) return 0;  // the open reports why
    return refusalFor(st);
}

// Whether the file system under `fd` writes an overwritten block somewhere
// new: btrfs, ZFS and bcachefs do (their statfs magic numbers).
bool copiesOnWrite(int fd, bool& copies) noexcept {
    copies = false;
#ifdef __linux__
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    constexpr unsigned long kBtrfs = 0x9123683E;
    constexpr unsigned long kZfs = 0x2FC12FC2;
    constexpr unsigned long kBcachefs = 0xCA451A4E;
    const auto type = static_cast<unsigned long>(st.f_type);
    copies = type == kBtrfs || type == kZfs || type == kBcachefs;
#else
    (void)fd;
#endif
    return true;
}

bool freeBytes(int fd, std::uint64_t& bytes) noexcept {
    struct statvfs st {};
    if (::fstatvfs(fd, &st) != 0) return false;
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

// Data written but not yet given its blocks ("Dirty" and "Writeback" in
// /proc/meminfo, for the whole system): btrfs counts it as used only once
// it is written back, so a free count may still include it. Unknown (false)
// when it cannot be read.
bool unwrittenBytes(std::uint64_t& bytes) noexcept {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[8192];
    std::size_t length = 0;
    while (length < sizeof text - 1) {
        const ssize_t n = ::read(fd, text + length, sizeof text - 1 - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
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

bool File::read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept {
    got = 0;
    while (got < count) {
        const ssize_t n = ::read(native_->fd, buffer + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::write(const std::uint8_t* buffer, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(native_->fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::seek(std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(native_->fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool File::size(std::uint64_t& length) noexcept {
    struct stat st {};
    if (::fstat(native_->fd, &st) != 0) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::truncate(std::uint64_t length) noexcept {
    int rc;
    do {
        rc = ::ftruncate(native_->fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::reserve(std::uint64_t length) noexcept {
    std::uint64_t current = 0;
    if (!size(current)) return false;
    if (length <= current) return true;
    // posix_fallocate really allocates the blocks (glibc writes zeros itself
    // where the file system cannot), so a full disk shows up here and not in
    // the middle of the copy back.
    const int rc = ::posix_fallocate(native_->fd, 0, static_cast<off_t>(length));
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

// POSIX locks bind only the programs that ask for them: none refuses a write.
bool File::freeOfLocks() noexcept { return true; }

bool File::lockForUpdate() noexcept {
#ifdef F_OFD_SETLK
    // A lock of the open file, not of the process: a second call in this
    // process meets it too, and closing another descriptor of the file does
    // not let it go.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int rc;
    do {
        rc = ::fcntl(native_->fd, F_OFD_SETLK, &whole);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno == EAGAIN || errno == EACCES) {
        errno = EAGAIN;
        return false;
    }
    if (errno != EINVAL) return false;  // EINVAL: a kernel from before these locks
#else
    int rc;
#endif
    do {
        rc = ::flock(native_->fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return rc == 0;
}

bool File::identity(FileIdentity& identity) noexcept {
    struct stat st {};
    if (::fstat(native_->fd, &st) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), {static_cast<std::uint64_t>(st.st_ino), 0}};
    return true;
}

bool File::roomToOverwrite(std::uint64_t bytes) noexcept {
    bool copies = false;
    if (!copiesOnWrite(native_->fd, copies)) return false;
    if (!copies) return true;
    // With room for the file system's own records of the new blocks.
    const std::uint64_t needed = bytes + bytes / 32 + (std::uint64_t{1} << 20);
    std::uint64_t free = 0;
    std::uint64_t unwritten = 0;
    if (!freeBytes(native_->fd, free)) return false;
    if (unwrittenBytes(unwritten) && free >= needed && free - needed >= unwritten) return true;
    // Close to full: once what waits is written back, the count is true.
    if (::syncfs(native_->fd) != 0 || !freeBytes(native_->fd, free)) return false;
    if (free >= needed) return true;
    errno = ENOSPC;
    return false;
}

File::KernelCopy File::copyFrom(File& source, std::uint64_t count, std::uint64_t& copied) noexcept {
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
        const ssize_t n = ::copy_file_range(source.native_->fd, nullptr, native_->fd, nullptr, want, 0);
        // A call that fails has copied nothing: the kernel tells a copy that
        // stopped part way as a short count.
        if (n < 0) {
            if (errno == EINTR) continue;
            // Other file systems, old kernels, special files: not an error,
            // just not possible here.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                return KernelCopy::unsupported;
            }
            return KernelCopy::failed;
        }
        if (n == 0) {
            errno = EIO;  // the source ended before `count` bytes
            return KernelCopy::failed;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    return KernelCopy::done;
}

bool File::flush() noexcept { return true; }  // writes go straight to the kernel

bool File::close() noexcept {
    if (native_ == nullptr) return true;
    const int rc = ::close(native_->fd);
    delete native_;
    native_ = nullptr;
    return rc == 0;
}

std::unique_ptr<File> openUtf8(const char* path, const char* mode) noexcept {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int flags;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
    } else if (std::strcmp(mode, "r+b") == 0) {
        flags = O_RDWR;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    if (const int refused = refusalByPath(path); refused != 0) {
        errno = refused;
        return nullptr;
    }
    int fd;
    do {
        // Non-blocking only for the open itself: opening a FIFO would
        // otherwise wait, with the caller's thread, for a writer.
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    const int refused = refusal(fd);
    if (refused != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int reason = refused != 0 ? refused : errno;
        ::close(fd);
        errno = reason;
        return nullptr;
    }
    return wrap(fd);
}

std::unique_ptr<File> openTemporaryFile() noexcept {
    try {
        const std::string dir = temporaryDirectory();
        int fd = -1;
#ifdef O_TMPFILE
        // Never has a name, so nothing can be left behind even if we die.
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) return wrap(fd, true);
#endif
        std::string name = dir + "/zaver-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::unlink(name.c_str());
        return wrap(fd, true);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

bool pathExists(const char* path) noexcept {
    if (path == nullptr || *path == '\0') return false;
    struct stat st {};
    return ::stat(path, &st) == 0;
}

void reportFileChanged() noexcept { errno = EAGAIN; }

}  // namespace zaver
