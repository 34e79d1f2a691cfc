// The POSIX replacement's steps: a new file beside the MP3, locked from its
// creation to its removal or the end of the exchange, put in the MP3's place
// by an exchange of the two names where the file system has one (else by a
// rename after a look, with a second name of the old file to undo it), and
// the folder synced right after.
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "attributes_posix.h"
#include "errors_posix.h"
#include "file_posix.h"
#include "new_file_name_posix.h"
#include "platform.h"
#include "system_calls_posix.h"

namespace zaver {

using posix::errorCode;
using posix::retryInterrupted;
using posix::systemError;

struct Replacement::Native {
    File file;              // the new file, open and locked until the end
    int fd = -1;            // its descriptor
    int folder = -1;        // the folder, open for its sync
    posix::PathParts parts;
    std::string path;       // the original's path, as the caller gave it
    std::string hidden;     // the new file's path once it has a name
    bool named = false;     // the new file has a name (`hidden`)
    bool replaced = false;
    // What the hidden name holds that the call may remove when it is done:
    // its own new file, or the old song it replaced. Another program's save
    // that an undone exchange leaves there is not the call's to remove.
    bool removeHidden = false;
    struct stat atHidden {};
    bool contentFinished = false;  // finishContent came before the steps
    bool callerSyncs = false;      // leaveSyncsToCaller: a batch syncs many at once
    Native(File::Native* open) noexcept : file(open) {}
};

namespace {

bool sameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Nothing written or truncated since `before`: a program that writes into
// the file without asking for our lock changes its length or its time of
// modification. (Not the inode's time of change: the second name that the
// rename without an exchange gives the old file changes that.)
bool untouchedSince(const struct stat& before, const struct stat& now) noexcept {
    return sameFile(before, now) && before.st_size == now.st_size && before.st_mtim.tv_sec == now.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

// Makes a folder's entries durable; a file system that cannot sync a folder
// (some FUSE mounts) is taken at its word.
Status syncFolder(int folder) noexcept {
    if (retryInterrupted([&] { return systemCalls.fsync(folder); }) == 0) return {};
    return posix::unsupported(errno) || errno == EBADF ? Status() : systemError();
}

// Swaps the two names in one step where the file system can (renameat2's
// RENAME_EXCHANGE), so that what stood at `to` can be looked at, and put
// back, afterwards. False with errno when it cannot.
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

// A name for the open file `fd` at `to` (it may have none yet, or another).
bool linkDescriptor(int fd, const std::string& to) noexcept {
#ifdef __linux__
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (systemCalls.linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, by the descriptor itself, which needs a privilege.
    return errno == ENOENT && systemCalls.linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
#else
    (void)fd;
    (void)to;
    errno = EOPNOTSUPP;
    return false;
#endif
}

// A free name of the call's own for `fd` in the folder, in `named` (which
// holds it before the link, so that nothing after the link can fail):
// another token where a name is taken.
Status nameOfOurOwn(const posix::PathParts& parts, int fd, std::string& named) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        named = posix::newFilePath(parts);
        if (linkDescriptor(fd, named)) return {};
        if (errno != EEXIST) break;
    }
    const Status why = errno == EEXIST ? errorCode(EEXIST) : systemError();
    named.clear();
    return why;
}

// Locks the new file against a later call's sweep for as long as it is
// open, and against a second call's rewrite once it stands at the path.
Status lockNewFile(File& file, int fd) {
    if (retryInterrupted([&] { return systemCalls.flock(fd, LOCK_EX | LOCK_NB); }) != 0) return systemError();
    return file.lockForUpdate();
}

// Where names can be added but none removed or renamed away (chattr +a).
bool appendOnly(int folder) noexcept {
#ifdef __linux__
    int flags = 0;
    return systemCalls.ioctlFlags(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
#else
    (void)folder;
    return false;
#endif
}

// After an exchange that brought out `cameOut` where `expected` (what the
// exchange put at the path) should have come back: exchanges again until
// what comes out is what the previous exchange put at the path, so that
// each save another program made in between stands at the path again and
// nothing is lost. The hidden name holds the call's own file at the end
// (removable) or a save that another one has since superseded (left alone).
Status exchangeBack(Replacement::Native& n, struct stat expected, struct stat cameOut, const struct stat& ours,
                    const struct stat& old) {
    constexpr int kRounds = 8;
    n.removeHidden = false;
    for (int round = 0; round < kRounds; ++round) {
        if (!exchange(n.hidden.c_str(), n.path.c_str())) return systemError();
        struct stat now {};
        if (systemCalls.lstat(n.hidden.c_str(), &now) != 0) return systemError();
        if (sameFile(now, expected)) {
            n.replaced = false;
            n.removeHidden = sameFile(now, ours) || sameFile(now, old);
            n.atHidden = now;
            return {};
        }
        expected = cameOut;
        cameOut = now;
    }
    return Cause::changed;
}

// `missing` when the file system has no exchange.
Status replaceByExchange(Replacement::Native& n, const struct stat& old, const struct stat& written, bool& missing) {
    missing = false;
    if (!exchange(n.hidden.c_str(), n.path.c_str())) {
        missing = posix::unsupported(errno);
        if (missing) return {};
        // Renamed away or deleted meanwhile: the call has nothing to replace.
        return errno == ENOENT ? Status(Cause::changed) : systemError();
    }
    n.replaced = true;
    n.removeHidden = false;
    struct stat cameOut {};
    if (systemCalls.lstat(n.hidden.c_str(), &cameOut) != 0) return systemError();
    if (!sameFile(cameOut, old)) {
        // Another program saved just before the exchange: its save goes back.
        const Status back = exchangeBack(n, written, cameOut, written, old);
        return back ? Status(Cause::changed) : back;
    }
    n.removeHidden = true;
    n.atHidden = cameOut;
    if (n.callerSyncs) return {};
    if (const Status durable = syncFolder(n.folder); !durable) {
        // Not known to be on the disk: with the old file still at hand, it
        // goes back, and the new one away.
        (void)exchangeBack(n, written, cameOut, written, old);
        return durable;
    }
    return {};
}

// Without an exchange: a second name keeps the old file while the path is
// looked at once more and the new file renamed there, so that a failing
// folder sync can still put it back.
Status replaceByRename(Replacement::Native& n, int original, const struct stat& old, const struct stat& written) {
    std::string backup;
    // Locked like a new file, so that no sweep takes the second name.
    const bool kept = retryInterrupted([&] { return systemCalls.flock(original, LOCK_EX | LOCK_NB); }) == 0 &&
                      nameOfOurOwn(n.parts, original, backup).ok();
    const auto dropBackup = [&] {
        if (kept) systemCalls.unlink(backup.c_str());
    };
    struct stat atPath {};
    if (systemCalls.lstat(n.path.c_str(), &atPath) != 0 || !untouchedSince(old, atPath)) {
        dropBackup();
        return Cause::changed;
    }
    if (systemCalls.rename(n.hidden.c_str(), n.path.c_str()) != 0) {
        const Status why = systemError();
        dropBackup();
        return why;
    }
    n.replaced = true;
    n.named = false;
    if (n.callerSyncs) {
        dropBackup();
        return {};
    }
    if (const Status durable = syncFolder(n.folder); !durable) {
        struct stat now {};
        if (kept && systemCalls.lstat(n.path.c_str(), &now) == 0 && sameFile(now, written) &&
            systemCalls.rename(backup.c_str(), n.path.c_str()) == 0) {
            n.replaced = false;
        } else {
            dropBackup();
        }
        return durable;
    }
    dropBackup();
    return {};
}

}  // namespace

Replacement::~Replacement() {
    if (native_ == nullptr) return;
    Native& n = *native_;
    struct stat atHidden {};
    // Only while it still is the file the call may remove, and while the new
    // file is still locked.
    if (n.removeHidden && systemCalls.lstat(n.hidden.c_str(), &atHidden) == 0 && sameFile(atHidden, n.atHidden)) {
        systemCalls.unlink(n.hidden.c_str());
    }
    n.file.close();
    if (n.folder >= 0) systemCalls.close(n.folder);
    delete native_;
}

File& Replacement::file() noexcept { return native_->file; }

bool Replacement::inPlace() const noexcept { return native_->replaced; }

Status Replacement::takeAttributesOf(File& original, ReplacementFacts& facts) noexcept {
    const Status carried = posix::carryBeforeContent(original.native_->fd, native_->file.native_->fd);
    if (carried || !isRefusal(carried)) return carried;
    // Refused (another owner for a caller who is not root, say): the rewrite
    // chooses another way.
    facts.attributesCarried = false;
    return {};
}

namespace {

enum class Step { exchange, rename };

// Each replacement's way: what comes after the content and before the step
// (the set-id bits and the capability, which writing took away; the sync;
// a name; the last look), the step, then the old file's removal.
Status replaceNow(Replacement::Native& n, int original, Step way, ReplacementFacts& facts) {
    const int fd = n.fd;
    struct stat old {};
    if (systemCalls.fstat(original, &old) != 0) return systemError();
    if (!n.contentFinished) {
        if (const Status carried = posix::carryAfterContent(original, fd); !carried) {
            if (isRefusal(carried)) facts.attributesCarried = false;
            return carried;
        }
    }
    if (!n.callerSyncs) {
        if (const Status synced = n.file.sync(); !synced) return synced;
    }
    struct stat written {};
    if (systemCalls.fstat(fd, &written) != 0) return systemError();
    if (!n.named) {
        // The unnamed file gets its name only now, just to be put in place.
        // Removable from the moment it may have the name: the destructor
        // looks at what the name holds before it removes it.
        n.removeHidden = true;
        n.atHidden = written;
        if (const Status named = nameOfOurOwn(n.parts, fd, n.hidden); !named) return named;
        n.named = true;
    }
    // The last look: nothing written into the MP3 since the rewrite looked
    // at its content.
    struct stat now {};
    if (systemCalls.fstat(original, &now) != 0) return systemError();
    if (!untouchedSince(old, now)) return Cause::changed;
    Status step;
    if (way == Step::exchange) {
        bool missing = false;
        step = replaceByExchange(n, old, written, missing);
        if (missing) {
            facts.exchangeAvailable = false;
            return errorCode(EOPNOTSUPP);
        }
    } else {
        step = replaceByRename(n, original, old, written);
    }
    if (!step || !n.replaced) return step;
    if (n.removeHidden) {
        // The old file, and its name made durable too: a power cut would
        // otherwise leave the old song beside the new one. The new one is on
        // the disk either way, so a failure here is not the call's.
        systemCalls.unlink(n.hidden.c_str());
        n.removeHidden = false;
        if (!n.callerSyncs) (void)syncFolder(n.folder);
    }
    n.named = false;
    struct stat atPath {};
    if (systemCalls.stat(n.path.c_str(), &atPath) != 0 || !sameFile(atPath, written)) return Cause::changed;
    // A folder watcher's last word on the song's name: the exchange ends
    // with the old file moved away from it, so the new one is closed after
    // writing under that name.
    const int event = systemCalls.openat(n.folder, n.parts.name.c_str(),
                                         O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
    if (event >= 0) systemCalls.close(event);
    return {};
}

Status replaceCaught(Replacement::Native& n, int original, Step way, ReplacementFacts& facts) noexcept {
    try {
        return replaceNow(n, original, way, facts);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

}  // namespace

Status Replacement::finishContent(File& original, ReplacementFacts& facts) noexcept {
    const Status carried = posix::carryAfterContent(original.native_->fd, native_->fd);
    if (!carried && isRefusal(carried)) facts.attributesCarried = false;
    native_->contentFinished = carried.ok();
    return carried;
}

void Replacement::leaveSyncsToCaller() noexcept { native_->callerSyncs = true; }

Status Replacement::syncFolder() noexcept { return zaver::syncFolder(native_->folder); }

Status Replacement::replaceByExchange(File& original, ReplacementFacts& facts) noexcept {
    return replaceCaught(*native_, original.native_->fd, Step::exchange, facts);
}

Status Replacement::replaceByRename(File& original, ReplacementFacts& facts) noexcept {
    return replaceCaught(*native_, original.native_->fd, Step::rename, facts);
}

Status replacementFacts(File& file, const char* path, ReplacementFacts& facts) noexcept {
    if (const Status counted = file.linkCount(facts.links); !counted) return counted;
    if (const Status asked = isSymbolicLink(path, facts.symbolicLink); !asked) return asked;
    try {
        posix::PathParts parts;
        if (path == nullptr || !posix::splitPath(path, parts)) return Cause::invalidArgument;
        const int folder = retryInterrupted(
            [&] { return systemCalls.openat(AT_FDCWD, parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
        if (folder >= 0) {
            facts.appendOnlyFolder = appendOnly(folder);
            systemCalls.close(folder);
        }
    } catch (...) {
        return Cause::outOfMemory;
    }
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // Until a file system says otherwise at the step itself.
    facts.exchangeAvailable = true;
#endif
    return {};
}

std::unique_ptr<Replacement> createReplacementBeside(const char* path, Status& why) noexcept {
    try {
        posix::PathParts parts;
        if (path == nullptr || !posix::splitPath(path, parts)) {
            why = Cause::invalidArgument;
            return nullptr;
        }
        const int folder =
            retryInterrupted([&] { return systemCalls.open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
        if (folder < 0) {
            why = systemError();
            return nullptr;
        }
        std::string hidden;
        int fd = -1;
#ifdef O_TMPFILE
        // Where the file system cannot, the named file meets the reason.
        fd = systemCalls.open(parts.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
#endif
        for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
            hidden = posix::newFilePath(parts);
            fd = retryInterrupted([&] {
                return systemCalls.open(hidden.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW,
                                        S_IRUSR | S_IWUSR);
            });
            if (fd < 0 && errno != EEXIST) break;
        }
        const bool named = fd >= 0 && !hidden.empty();
        if (fd < 0) {
            why = systemError();
            systemCalls.close(folder);
            return nullptr;
        }
        auto* open = new (std::nothrow) File::Native{fd, true};
        auto* native = open != nullptr ? new (std::nothrow) Replacement::Native(open) : nullptr;
        std::unique_ptr<Replacement> replacement(native != nullptr ? new (std::nothrow) Replacement(native) : nullptr);
        if (!replacement) {
            // Nothing beside the MP3 may outlive a call that ran out of memory.
            if (named) systemCalls.unlink(hidden.c_str());
            if (native != nullptr) {
                native->file.close();
                delete native;
            } else {
                delete open;
                systemCalls.close(fd);
            }
            systemCalls.close(folder);
            why = Cause::outOfMemory;
            return nullptr;
        }
        // From here the destructor removes a named file whatever fails.
        Replacement::Native& n = *native;
        n.folder = folder;
        n.fd = fd;
        n.named = named;
        if (named) {
            n.hidden = std::move(hidden);
            n.removeHidden = systemCalls.fstat(fd, &n.atHidden) == 0;
        }
        n.parts = std::move(parts);
        n.path = path;
        if (const Status locked = lockNewFile(n.file, fd); !locked) {
            why = locked;
            return nullptr;
        }
        return replacement;
    } catch (...) {
        why = Cause::outOfMemory;
        return nullptr;
    }
}

}  // namespace zaver
