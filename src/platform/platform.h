// The platform layer: every operating-system call the library makes goes
// through this header, so the tag engine stays free of OS headers. One
// implementation exists per platform (platform_posix.cpp, platform_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "status.h"

namespace zaver {

// Which file an open file is, whatever name reached it: equal identities are
// the same file on the same volume (on POSIX device and inode, on Windows the
// volume's serial number and the file's id).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file[2] = {0, 0};
    bool operator==(const FileIdentity&) const = default;
};

// An open file. Sizes and offsets are 64-bit so that MP3s above 4 GiB work.
// Every operation reports failure instead of throwing, as the Status of the
// system call that failed.
class File {
public:
    struct Native;  // the platform's handle, defined by each implementation
    explicit File(Native* native) noexcept : native_(native) {}
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to `count` bytes at the current position. `got` < `count`
    // with success means the end of the file was reached.
    Status read(std::uint8_t* buffer, std::size_t count, std::size_t& got) noexcept;
    // Writes all `count` bytes or fails.
    Status write(const std::uint8_t* buffer, std::size_t count) noexcept;
    Status seek(std::uint64_t offset) noexcept;
    Status size(std::uint64_t& length) noexcept;
    // Sets the length; bytes past it are gone, new bytes read as zero.
    Status truncate(std::uint64_t length) noexcept;
    // Makes sure that storage for `length` bytes exists, so that writing up to
    // that length cannot run out of room. May grow the file (with zeros);
    // the caller cuts it back to its old length if it gives up.
    Status reserve(std::uint64_t length) noexcept;
    // Fails, at once and without waiting, when another program holds a
    // byte-range lock on any part of the file, at any length it may reach:
    // such a lock would refuse a write part way through a rewrite. Only where
    // byte-range locks bind every program (Windows); POSIX locks bind only
    // programs that ask for them, so there it always succeeds. Nothing stays
    // locked: other programs may go on reading and writing.
    Status freeOfLocks() noexcept;
    // Keeps our other calls out of the file until this File is destroyed, so
    // that two of them never rewrite it at once; readers are never kept out.
    // Held through a replacement that lets the file go for its rename
    // (Windows), until the replacement is done. Fails at once, without
    // waiting, when another holds it: EAGAIN on POSIX (an advisory lock that
    // only programs asking for it meet), ERROR_SHARING_VIOLATION on Windows
    // (a mutex named after the song's volume and path, which a killed holder leaves
    // abandoned, not held).
    Status lockForUpdate() noexcept;
    Status identity(FileIdentity& identity) noexcept;
    // False only when the UTF-8 `path` is sure to name another file now
    // than this one, or none (following symbolic links, as opening it
    // would): a new version renamed over the path while this file was open,
    // or this file renamed away or deleted (on Windows also while a delete
    // waits for its last handle). True when the path cannot be examined.
    bool namedBy(const char* path) noexcept;
    // Success when writing `bytes` over content that the file already holds
    // is sure to find room. Only a file system that copies on write (btrfs,
    // ZFS, ReFS) needs any: an overwritten block takes a free one, and the old
    // block comes free only later. There it needs that many bytes free, else
    // ENOSPC (ERROR_DISK_FULL on Windows). Elsewhere always a success.
    Status roomToOverwrite(std::uint64_t bytes) noexcept;
    // Copies `count` bytes from the current position of `source` to the
    // current position of this file inside the operating system, without a
    // trip through user memory; both positions move on by `copied`.
    // Unsupported when the platform or these two files cannot (or no longer
    // can), or when the caller's own buffered copy is the faster way for this
    // destination: the caller copies the remaining `count - copied` bytes
    // itself. Each platform picks per destination, so callers always ask.
    // A source that ends early is a failure. After a failure (`why` says
    // why) the first `copied` bytes are in; any byte behind them may have
    // changed.
    enum class KernelCopy { done, unsupported, failed };
    KernelCopy copyFrom(File& source, std::uint64_t count, std::uint64_t& copied, Status& why) noexcept;
    // Hands buffered data to the operating system and reports late errors.
    Status flush() noexcept;
    // Waits until what was written is on the disk (fsync, FlushFileBuffers).
    Status sync() noexcept;
    // How many names (hard links) the file has.
    Status linkCount(std::uint64_t& links) noexcept;
    // False once closed, or while a replacement has let the file go for its
    // rename (Windows) and after it could not open it again.
    bool isOpen() const noexcept;
    // Closes now and reports what closing reported; the destructor closes too.
    Status close() noexcept;

private:
    friend class Replacement;
    Native* native_;
};

// What the system says about replacing a file rather than overwriting it,
// for the rewrite to choose its way (rewrite/choose_way.h). The platform
// fills in what it knows and decides nothing; each field's default is what
// holds where the platform has nothing to report.
struct ReplacementFacts {
    // Asked before any new file is made (replacementFacts).
    std::uint64_t links = 1;         // names the file has
    bool symbolicLink = false;       // the path itself is a link (a reparse point on Windows)
    bool appendOnlyFolder = false;   // the folder takes new entries but removes none (chattr +a)
    // Told by the new file (Replacement::takeAttributesOf).
    bool attributesCarried = true;   // it holds all a rename would lose: owner, mode, extended
                                     // attributes, flags; a security descriptor, named streams
    bool shortNameOfItsOwn = false;  // an 8.3 name apart from the long one, which a rename makes anew
    // Told by the steps (Replacement::replaceByRename, replaceByExchange).
    bool exchangeAvailable = false;  // two names swapped in one step (renameat2's RENAME_EXCHANGE)
    bool renameOverHeld = true;      // a rename replaces a file other programs hold open (POSIX)
    bool heldByOthers = false;       // another program holds the file open, sharing delete
};

// The facts of `file`, open for update at the UTF-8 `path`, that come
// before a new file: its links, a symbolic link, its folder's flags.
Status replacementFacts(File& file, const char* path, ReplacementFacts& facts) noexcept;

// The complete new version of a file, written beside it, in its folder,
// under a name of this call's own (replacement_name.h) or, where the file
// system can, under none until it is put in place; so a process killed on
// the way leaves at most that one file behind. Removed when destroyed
// unless it replaced. Its owner holds it (open without delete sharing on
// Windows, locked on POSIX) from its creation until it replaces, so that no
// other call takes it for a leftover.
class Replacement {
public:
    struct Native;  // defined by each implementation
    explicit Replacement(Native* native) noexcept : native_(native) {}
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The new file, open for reading and writing, empty.
    File& file() noexcept;
    // Gives the new file what a caller sees of `original` besides its
    // content, and tells in `facts` what it got: on POSIX owner, group,
    // mode, extended attributes (ACLs and security labels among them) and,
    // on Linux, the flags chattr sets; on Windows whether a rename keeps
    // what it would not carry (the security descriptor, named streams, an
    // 8.3 name apart from the long one). Fails only for a failure of the
    // system, not for what it could not carry.
    Status takeAttributesOf(File& original, ReplacementFacts& facts) noexcept;
    // Puts the new file, synced, in the place of `original` at its path in
    // one step, and only if `original` is still the file there (else
    // Cause::changed, nothing replaced); then makes the change durable.
    // By a rename over it, or by an exchange of the two names (the old file
    // checked afterwards and put back if it is not the one read). A step
    // the system does not have or refuses (isRefusal) leaves `original` in
    // place and open for update (on Windows it is let go for the rename and
    // opened again; when that open fails, its failure is the answer and
    // `original` stays closed: isOpen), with what the platform learnt in
    // `facts`: the rewrite may choose again. Success only when the path
    // names the new file at the end.
    Status replaceByRename(File& original, ReplacementFacts& facts) noexcept;
    Status replaceByExchange(File& original, ReplacementFacts& facts) noexcept;
    // Whether the new file stands at the path now, whatever replace answered.
    bool inPlace() const noexcept;

    // For a caller that makes many new files durable at once
    // (rewrite/batch_replace.h), POSIX only. finishContent: what comes after
    // the content and before the new file's sync (the set-id bits and the
    // capability that writing took away), which the replacement's steps do
    // themselves unless it came first. leaveSyncsToCaller: the steps then
    // sync neither the new file (the caller has, after finishContent) nor
    // the folder, and remove the old file at once; the new file is not on
    // the disk for sure until the caller has synced the folder (syncFolder),
    // and a failing folder sync is no longer undone.
    Status finishContent(File& original, ReplacementFacts& facts) noexcept;
    void leaveSyncsToCaller() noexcept;
    Status syncFolder() noexcept;

private:
    Native* native_;
};

// A new file beside the file at the UTF-8 `path`. None on failure; `why`
// says why (a folder without write permission, say).
std::unique_ptr<Replacement> createReplacementBeside(const char* path, Status& why) noexcept;
// Removes what interrupted calls left beside the file at `path`: only a
// regular file named as replacement_name.h names a new file, and only one
// that no live call still owns. Fails only without the memory to name it: a
// leftover that cannot be removed stays, and the call goes on.
Status removeLeftoverReplacement(const char* path) noexcept;
// Whether the UTF-8 `path` itself is a symbolic link (or, on Windows, a
// reparse point), not what it leads to.
Status isSymbolicLink(const char* path, bool& link) noexcept;
// True when `why` is the system refusing a step (no permission, not
// supported here, no room, a name too long, a file another program holds),
// not failing at it (a medium's error): a step it refuses may be done
// another way.
bool isRefusal(Status why) noexcept;

// Opens an existing file by UTF-8 path. `mode` is "rb" (read) or "r+b" (read
// and write); neither creates nor truncates. Only a regular disk file opens:
// a directory, a pipe or a device is refused before anything is read from
// it. Other programs may go on reading, writing, even deleting the file
// meanwhile, except that on Windows "r+b" shares no writing: a second
// writer's open fails, and so does this one while another program has the
// file open for writing. Gives none on failure, and `why` says why.
std::unique_ptr<File> openUtf8(const char* path, const char* mode, Status& why) noexcept;
inline std::unique_ptr<File> openUtf8(const char* path, const char* mode) noexcept {
    Status ignored;
    return openUtf8(path, mode, ignored);
}

// An anonymous file in the user's temporary directory, open for reading and
// writing, removed when closed or when the process ends. None on failure.
std::unique_ptr<File> openTemporaryFile(Status& why) noexcept;
inline std::unique_ptr<File> openTemporaryFile() noexcept {
    Status ignored;
    return openTemporaryFile(ignored);
}

// Success when something (a file or a directory) can be examined by that
// UTF-8 path; a null or empty path is an invalid argument.
Status pathExists(const char* path) noexcept;

// Writes `message` to standard error in the perror form, with the system's
// text for `why`.
void reportFailure(const char* message, Status why) noexcept;

// The thread's last error as the caller of the export reads it: on Windows
// GetLastError(), ERROR_SUCCESS after a success; on POSIX errno, as the
// caller left it after a success. Made when the export is entered.
class CallersLastError {
public:
    CallersLastError() noexcept;
    // The very last thing the export does.
    void set(Status status) const noexcept;

private:
    int saved_ = 0;
};

}  // namespace zaver
