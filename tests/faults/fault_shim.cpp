// See fault_shim.h. Each interposed call counts itself, fails if its family's
// countdown reaches it, and otherwise passes on to the next definition.
#include "fault_shim.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One family's counter and the fault armed on it. The fields are atomic because calls from several
// threads may meet in decide, which reads them without a lock.
struct FamilyState {
    std::atomic<long> calls{0};
    std::atomic<long> failAt{0};  // the call number that fails, 0 for none
    std::atomic<int> error{EIO};
    // Set when the failure is delivered, not when it is armed, so a test can tell whether its
    // fault was ever reached.
    std::atomic<int> fired{0};
    // With lasting set, the calls after failAt fail too; without it they pass again.
    std::atomic<bool> lasting{false};
    // Taken by the first call that reaches failAt, which then moves failAt on by one.
    std::atomic<bool> partial{false};
    std::atomic<bool> torn{false};
};

// Torn: the call does half its work (a reserve all of it) and fails anyway,
// as on network and FUSE file systems.
enum class Outcome { Pass, Fail, Half, Torn };

FamilyState families[ZAVER_FAULT_FAMILIES];
std::atomic<bool> refuseTmpfile{false};
// For this and refuseKernelCopy, 0 lets the calls through and another value is the errno they fail
// with.
std::atomic<int> refuseExchange{0};
std::atomic<int> refuseKernelCopy{0};

// True when kernel copies are refused; errno is then set.
bool kernelCopyRefused() {
    const int error = refuseKernelCopy.load();
    if (error == 0) return false;
    errno = error;
    return true;
}

// Guards targetPath, a string that cannot be read while another thread replaces it; the mode and
// the descriptor are atomics read without it.
std::mutex targetMutex;
std::string targetPath;
std::atomic<int> targetMode{ZAVER_FAULT_PATH_NONE};
// The descriptor the latest successful open of targetPath returned, or -1. Reads and fstat know
// the target by this number, since they are given no path.
std::atomic<int> targetFd{-1};

// A byte range of one file into which writes are refused. The file is known
// by device and inode, so that every descriptor of it counts.
struct RefusedRange {
    // Guards the fields below except the two atomics, so that a write never compares itself with a
    // half-set range.
    std::mutex mutex;
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino_t inode = 0;
    off64_t from = 0;
    off64_t to = 0;
    int error = EIO;
    std::atomic<long> refusals{0};
} refusedRange;

// How many of `count` bytes at `offset` of `fd` lie in front of the refused
// range, when the write would reach into it; -1 when the write may go ahead.
off64_t bytesBeforeRange(int fd, off64_t offset, std::size_t count) {
    // With the range [100, 200), 50 bytes at 80 would end at 130, so 20 is returned; 50 bytes at
    // 150 start inside and give 0; 20 bytes at 80 end exactly at 100 and give -1, because both
    // ends are compared half-open. The flag is tested first so that writes cost no fstat while no
    // range is set.
    if (!refusedRange.armed.load() || count == 0) return -1;
    static const auto realFstat = reinterpret_cast<int (*)(int, struct stat*)>(dlsym(RTLD_NEXT, "fstat"));
    struct stat st {};
    if (realFstat(fd, &st) != 0) return -1;
    std::lock_guard<std::mutex> lock(refusedRange.mutex);
    if (st.st_dev != refusedRange.device || st.st_ino != refusedRange.inode) return -1;
    const off64_t end = offset + static_cast<off64_t>(count);
    if (offset >= refusedRange.to || end <= refusedRange.from) return -1;
    // Counts shortened writes as well as refused ones. errno is set for both, though it matters to
    // the caller just when the result is 0 and the write fails.
    refusedRange.refusals.fetch_add(1);
    errno = refusedRange.error;
    return offset < refusedRange.from ? refusedRange.from - offset : 0;
}

// The position a write without an explicit offset starts from. Seeking by 0 from the current place
// reads it without moving it.
off64_t currentOffset(int fd) { return ::lseek64(fd, 0, SEEK_CUR); }

// A vector write is refused whole.
bool writeRefused(int fd, off64_t offset, std::size_t count) { return bytesBeforeRange(fd, offset, count) >= 0; }

// Other writes may do less than asked: they stop at the range, and fail only
// when they start inside it.
bool stopsAtRange(int fd, off64_t offset, std::size_t& count) {
    const off64_t before = bytesBeforeRange(fd, offset, count);
    if (before < 0) return false;
    if (before == 0) return true;
    count = static_cast<std::size_t>(before);
    return false;
}

// The total length of a vector, so that a vector write can be held against the range as one run of
// bytes.
std::size_t vectorBytes(const struct iovec* vector, int count) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += vector[i].iov_len;
    return total;
}

// Its constructor runs while the shim is being loaded, so under LD_PRELOAD the range is set before
// the host's main starts. The path comes last in the setting and is taken to the end of the
// string, so it may contain colons itself. A setting without both colons is ignored.
const struct EnvironmentRangeArming {
    EnvironmentRangeArming() {
        const char* setting = std::getenv("ZAVER_FAULT_RANGE");
        if (setting == nullptr) return;
        char* rest = nullptr;
        const long long from = std::strtoll(setting, &rest, 10);
        if (rest == nullptr || *rest != ':') return;
        const long long to = std::strtoll(rest + 1, &rest, 10);
        if (rest == nullptr || *rest != ':') return;
        zaverFaultRefuseWritesInRange(rest + 1, from, to, EIO);
    }
} environmentRangeArming;

// Fail: this call is the armed one (errno is set). Half: it does half its
// work and arms the next call to fail.
Outcome decide(int family) {
    // Armed for the 3rd call with partial set, calls 1 and 2 pass, call 3 gets Half and moves
    // failAt to 4, and call 4 fails with fired set. Armed plainly, call 3 fails and call 4 passes
    // unless lasting is set. Each call made here counts, whether it fails or not, so a wrapper
    // must call this once per intercepted call.
    FamilyState& state = families[family];
    // fetch_add gives the old value, so the first call is number 1 and a failAt of 0 can stand for
    // no fault.
    const long call = state.calls.fetch_add(1) + 1;
    const long failAt = state.failAt.load();
    if (failAt == 0 || call < failAt || (call > failAt && !state.lasting.load())) return Outcome::Pass;
    // exchange clears the flag as it reads it, so one call alone does half its work and the next
    // one gets past this branch and fails.
    if (state.partial.exchange(false)) {
        state.failAt.store(call + 1);
        return Outcome::Half;
    }
    state.fired.store(1);
    errno = state.error.load();
    return state.torn.load() ? Outcome::Torn : Outcome::Fail;
}

// For calls without a byte count to halve. Torn counts as a failure here too, so the wrapper
// returns before the real call and none of the work is done.
bool shouldFail(int family) {
    const Outcome outcome = decide(family);
    if (outcome == Outcome::Half) {
        // Calls that cannot be shortened fail at once instead.
        families[family].fired.store(1);
        errno = families[family].error.load();
    }
    return outcome != Outcome::Pass;
}

// Applies the outcome to a call with a byte count: false when it must fail.
// A torn call gets `torn` set and half the count; it must still fail.
bool shorten(int family, std::size_t& count, bool* torn = nullptr) {
    // A count of 1000 becomes 500 for Half and for Torn. A count below 2 has no half that is still
    // a transfer: halving 1 would give 0, which a reader would take for the end of the file, so
    // such a call fails outright. A caller that passes no torn pointer, as the reads do, has a
    // torn fault fail without any transfer.
    const Outcome outcome = decide(family);
    if (outcome == Outcome::Pass) return true;
    if (outcome == Outcome::Torn && torn != nullptr && count >= 2) {
        count /= 2;
        *torn = true;
        return true;
    }
    if (outcome == Outcome::Half && count >= 2) {
        count /= 2;
        return true;
    }
    if (outcome == Outcome::Half) {
        families[family].fired.store(1);
        errno = families[family].error.load();
    }
    return false;
}

bool isTarget(const char* path) {
    // Tested before the lock, so that opens take no mutex while no target is set. The path must
    // match as spelled: a relative and an absolute path to one file are different here.
    if (targetMode.load() == ZAVER_FAULT_PATH_NONE || path == nullptr) return false;
    std::lock_guard<std::mutex> lock(targetMutex);
    return targetPath == path;
}

// RTLD_NEXT finds the definition that follows this library in the search order, normally the C
// library's. Calling the function by its plain name would come back into the wrapper and recurse.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Declares real inside a wrapper, typed after the function itself. Being static, it is looked up
// on the first call and kept.
#define ZAVER_NEXT(name) static const auto real = next<decltype(&::name)>(#name)

// Arms one family from ZAVER_FAULT at load time. With write:3:28 the third write fails with errno
// 28; with write:3 it fails with EIO. A count that is missing or below 1 arms nothing, because arm
// rejects it.
const struct EnvironmentArming {
    EnvironmentArming() {
        const char* setting = std::getenv("ZAVER_FAULT");
        if (setting == nullptr) return;
        // The position of a name is its family number, so this order must follow ZaverFaultFamily
        // and the list must grow along with it.
        static const char* const names[] = {"write", "read", "reserve", "truncate", "sync", "open", "copy", "rename",
                                            "attribute"};
        for (int family = 0; family < ZAVER_FAULT_FAMILIES; ++family) {
            const std::size_t length = std::strlen(names[family]);
            // The colon must follow the name directly, so a longer word that merely begins with a
            // family's name does not match.
            if (std::strncmp(setting, names[family], length) != 0 || setting[length] != ':') continue;
            char* rest = nullptr;
            const long nth = std::strtol(setting + length + 1, &rest, 10);
            const int error = (rest != nullptr && *rest == ':') ? static_cast<int>(std::strtol(rest + 1, nullptr, 10)) : EIO;
            zaverFaultArm(family, nth, error);
        }
    }
} environmentArming;

// Runs a torn call's half and then reports the armed failure.
template <typename Call>
ssize_t tornOr(bool torn, Call call) {
    if (!torn) return call();
    // decide has put the armed error into errno; the real half may overwrite it, so it is saved
    // here and put back. What the half itself returned is dropped.
    const int error = errno;
    call();
    errno = error;
    return -1;
}

// Something another program does at a chosen moment: before the Nth open of
// one path, or before the first change of one file.
struct Interference {
    // Guards the fields below; armed can also be read without it as a quick test. One type serves
    // both moments: path, nth and opens are used by beforeOpen, device and inode by beforeChange.
    std::mutex mutex;
    std::atomic<bool> armed{false};
    std::string path;
    long nth = 0;
    long opens = 0;
    dev_t device = 0;
    ino_t inode = 0;
    void (*action)(void*) = nullptr;
    // Handed to the action as it is and not owned here, so what it points to must live until the
    // action has run or been disarmed.
    void* context = nullptr;
};
Interference beforeOpen;
Interference beforeChange;

// Takes the action out first, so that it runs once and may itself open and
// write files (another call of the library, say).
void interfereBeforeOpen(const char* path) {
    if (!beforeOpen.armed.load() || path == nullptr) return;
    void (*action)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(beforeOpen.mutex);
        // armed is tested again because another thread may have taken the action since the first
        // test. The order of the conditions matters: opens goes up just for a matching path, so
        // with nth 2 the second open of that path triggers the action, however many other files
        // are opened between.
        if (!beforeOpen.armed.load() || beforeOpen.path != path || ++beforeOpen.opens != beforeOpen.nth) return;
        beforeOpen.armed.store(false);
        action = beforeOpen.action;
        context = beforeOpen.context;
    }
    // Runs after the lock is released: the action may open files and so come back into this
    // function, and std::mutex cannot be locked twice by one thread. errno is restored so that the
    // intercepted call does not show traces of the action.
    const int error = errno;
    action(context);
    errno = error;
}

// Runs the action if st describes the watched file. As in interfereBeforeOpen, it is disarmed
// under the lock and run outside it, so writes made by the action find nothing armed.
void interfereBeforeChangeOf(const struct stat& st) {
    void (*action)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(beforeChange.mutex);
        if (!beforeChange.armed.load() || st.st_dev != beforeChange.device || st.st_ino != beforeChange.inode) return;
        beforeChange.armed.store(false);
        action = beforeChange.action;
        context = beforeChange.context;
    }
    const int error = errno;
    action(context);
    errno = error;
}

void interfereBeforeChange(int fd) {
    // Spares each write an fstat while nothing is armed.
    if (!beforeChange.armed.load()) return;
    static const auto realFstat = reinterpret_cast<int (*)(int, struct stat*)>(dlsym(RTLD_NEXT, "fstat"));
    struct stat st {};
    if (realFstat(fd, &st) != 0) return;
    interfereBeforeChangeOf(st);
}

// A rename over the file (a replacement put in its place) changes it too.
void interfereBeforeRenameOver(const char* path) {
    if (!beforeChange.armed.load() || path == nullptr) return;
    // lstat, because rename replaces a symbolic link itself and not the file it points to. If
    // nothing exists at the path, the rename replaces nothing and the action stays armed.
    static const auto realLstat = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "lstat"));
    struct stat st {};
    if (realLstat(path, &st) != 0) return;
    interfereBeforeChangeOf(st);
}

// The read-only open that is refused: its number from arming on.
std::atomic<long> readOpens{0};
std::atomic<long> refusedReadOpen{0};
std::atomic<int> readOpenError{EACCES};

// Counts read-only opens while a refusal is armed and refuses exactly the one with the armed
// number; later ones pass. O_TMPFILE is compared as a whole mask because on Linux it includes the
// O_DIRECTORY bit, so a plain non-zero test would also match the opening of a folder.
bool readOpenRefused(int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TMPFILE) == O_TMPFILE || refusedReadOpen.load() == 0) {
        return false;
    }
    if (readOpens.fetch_add(1) + 1 != refusedReadOpen.load()) return false;
    errno = readOpenError.load();
    return true;
}

const struct ReadOpenArming {
    ReadOpenArming() {
        const char* setting = std::getenv("ZAVER_FAULT_READ_OPEN");
        if (setting == nullptr) return;
        char* rest = nullptr;
        const long nth = std::strtol(setting, &rest, 10);
        zaverFaultRefuseReadOpen(nth, (rest != nullptr && *rest == ':') ? static_cast<int>(std::strtol(rest + 1, nullptr, 10)) : EACCES);
    }
} readOpenArming;

// The shared body of open and open64. The interference comes first, so that this very open already
// meets what the action did to the path. A refused read-only open returns before decide and so
// does not count as a call of the open family.
int openChecked(const char* path, int flags, mode_t mode, int (*real)(const char*, int, ...)) {
    interfereBeforeOpen(path);
    if (readOpenRefused(flags)) return -1;
    // O_TMPFILE has a fallback of its own (zaverFaultRefuseTmpfile).
    if ((flags & O_TMPFILE) != O_TMPFILE && shouldFail(ZAVER_FAULT_OPEN)) return -1;
    if ((flags & O_TMPFILE) == O_TMPFILE && refuseTmpfile.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const bool target = isTarget(path);
    // Comes after the family's count, so an open that fails because the target vanished has still
    // been counted.
    if (target && targetMode.load() == ZAVER_FAULT_PATH_VANISH) {
        errno = ENOENT;
        return -1;
    }
    const int fd = real(path, flags, mode);
    // A later open of the target replaces the earlier descriptor, so the shrink and grow modes act
    // on the newest one.
    if (target && fd >= 0) targetFd.store(fd);
    return fd;
}

// The caller passes a mode just when a file may be created. Reading an argument that was not
// passed is undefined, hence the test. It is read as unsigned, the type a mode arrives as through
// the ellipsis.
mode_t modeArgument(int flags, va_list args) {
    const bool hasMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// The wrappers answer 0 when this is true, which is how the system reports the end of a file. They
// ask after the fault decision, so an armed read or copy failure takes precedence and the call is
// counted either way.
bool readsTargetEnd(int fd) {
    return fd >= 0 && fd == targetFd.load() && targetMode.load() == ZAVER_FAULT_PATH_SHRINK;
}

void shortenTarget(int fd, struct stat* st) {
    // A file of 100 bytes is reported as 99, so a reader finds one byte more than it was told of,
    // as if the file had grown since. An empty file is left alone, as its size would become
    // negative.
    if (fd >= 0 && fd == targetFd.load() && targetMode.load() == ZAVER_FAULT_PATH_GROW && st->st_size > 0) {
        --st->st_size;
    }
}

}  // namespace

extern "C" {

namespace {
// Replaces whatever fault the family had. An unknown family or an nth below 1 changes nothing, so
// an earlier fault then stays armed.
void arm(int family, long nth, int error, bool lasting, bool partial = false, bool torn = false) {
    if (family < 0 || family >= ZAVER_FAULT_FAMILIES || nth < 1) return;
    FamilyState& state = families[family];
    state.error.store(error);
    state.fired.store(0);
    state.lasting.store(lasting);
    state.partial.store(partial);
    state.torn.store(torn);
    // Relative to the calls already made: with 7 calls counted and nth 2, call 9 fails. Stored
    // last, so that on an unarmed family decide sees no failing call before the error and the
    // flags are in place.
    state.failAt.store(state.calls.load() + nth);
}
}  // namespace

void zaverFaultArm(int family, long nth, int error) { arm(family, nth, error, false); }
void zaverFaultArmFrom(int family, long nth, int error) { arm(family, nth, error, true); }
void zaverFaultArmPartial(int family, long nth, int error) { arm(family, nth, error, false, true); }
void zaverFaultArmTorn(int family, long nth, int error) { arm(family, nth, error, false, false, true); }

void zaverFaultBeforeOpen(const char* path, long nth, void (*action)(void*), void* context) {
    std::lock_guard<std::mutex> lock(beforeOpen.mutex);
    // Disarmed before the arguments are checked, so a null path, a null action or an nth below 1
    // ends the previous interference.
    beforeOpen.armed.store(false);
    if (path == nullptr || action == nullptr || nth < 1) return;
    beforeOpen.path = path;
    beforeOpen.nth = nth;
    beforeOpen.opens = 0;
    beforeOpen.action = action;
    beforeOpen.context = context;
    beforeOpen.armed.store(true);
}

void zaverFaultBeforeChange(const char* path, void (*action)(void*), void* context) {
    std::lock_guard<std::mutex> lock(beforeChange.mutex);
    beforeChange.armed.store(false);
    struct stat st {};
    // The file must exist now, since its device and inode are all that is kept. stat follows a
    // symbolic link, so the watched file is the one the link leads to.
    if (path == nullptr || action == nullptr || ::stat(path, &st) != 0) return;
    beforeChange.device = st.st_dev;
    beforeChange.inode = st.st_ino;
    beforeChange.action = action;
    beforeChange.context = context;
    beforeChange.armed.store(true);
}

// For use between cases, when the library under test is not running: the fields are cleared one
// after another, not in a single step. The null and zero arguments below are the ways each setter
// is switched off.
void zaverFaultReset(void) {
    zaverFaultRefuseWritesInRange(nullptr, 0, 0, 0);
    for (FamilyState& state : families) {
        state.failAt.store(0);
        state.lasting.store(false);
        state.partial.store(false);
        state.torn.store(false);
        state.calls.store(0);
        state.fired.store(0);
        state.error.store(EIO);
    }
    refuseTmpfile.store(false);
    refuseExchange.store(0);
    refuseKernelCopy.store(0);
    zaverFaultTargetPath(nullptr, ZAVER_FAULT_PATH_NONE);
    zaverFaultRefuseReadOpen(0, EACCES);
    zaverFaultBeforeOpen(nullptr, 0, nullptr, nullptr);
    zaverFaultBeforeChange(nullptr, nullptr, nullptr);
}

void zaverFaultRefuseReadOpen(long nth, int error) {
    // Switched off first and on last, so that no open is counted or refused while the counter and
    // the error are being changed. An nth of 0 or less leaves it off.
    refusedReadOpen.store(0);
    readOpens.store(0);
    readOpenError.store(error);
    refusedReadOpen.store(nth > 0 ? nth : 0);
}

// Here and in zaverFaultFired the family is the array index without a check, so it must be one of
// the values from 0 to 8.
long zaverFaultCalls(int family) { return families[family].calls.load(); }
int zaverFaultFired(int family) { return families[family].fired.load(); }
void zaverFaultRefuseTmpfile(int refuse) { refuseTmpfile.store(refuse != 0); }
void zaverFaultRefuseExchange(int error) { refuseExchange.store(error); }
void zaverFaultRefuseKernelCopy(int error) { refuseKernelCopy.store(error); }

void zaverFaultTargetPath(const char* path, int mode) {
    std::lock_guard<std::mutex> lock(targetMutex);
    targetPath = path != nullptr ? path : "";
    // Forgets the old descriptor. A file that is already open is not picked up, so the path must
    // be set before the library opens it.
    targetFd.store(-1);
    targetMode.store(path != nullptr ? mode : ZAVER_FAULT_PATH_NONE);
}

void zaverFaultRefuseWritesInRange(const char* path, long long from, long long to, int error) {
    // Disarmed first, so a null path or a file that cannot be found leaves no range in force. The
    // identity and the bounds are then filled in under the lock, and armed is set last.
    refusedRange.armed.store(false);
    if (path == nullptr) return;
    struct stat st {};
    if (::stat(path, &st) != 0) return;
    std::lock_guard<std::mutex> lock(refusedRange.mutex);
    refusedRange.device = st.st_dev;
    refusedRange.inode = st.st_ino;
    refusedRange.from = from;
    refusedRange.to = to;
    refusedRange.error = error;
    refusedRange.refusals.store(0);
    refusedRange.armed.store(true);
}

long zaverFaultRangeRefusals(void) { return refusedRange.refusals.load(); }

int open(const char* path, int flags, ...) {
    ZAVER_NEXT(open);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openChecked(path, flags, mode, real);
}

int open64(const char* path, int flags, ...) {
    ZAVER_NEXT(open64);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openChecked(path, flags, mode, real);
}

int close(int fd) {
    ZAVER_NEXT(close);
    // Closing the target forgets it, because the system reuses descriptor numbers: if 5 was the
    // target, the next file opened may get 5 and would be taken for it. It is done before the real
    // close, since afterwards another thread could already have opened the target again under that
    // number, and its entry would be wiped.
    int expected = fd;
    targetFd.compare_exchange_strong(expected, -1);
    return real(fd);
}

int fstat(int fd, struct stat* st) {
    ZAVER_NEXT(fstat);
    const int rc = real(fd, st);
    if (rc == 0) shortenTarget(fd, st);
    return rc;
}

int fstat64(int fd, struct stat64* st) {
    ZAVER_NEXT(fstat64);
    const int rc = real(fd, st);
    // The same adjustment as shortenTarget, written out because struct stat64 is a type of its
    // own.
    if (rc == 0 && fd >= 0 && fd == targetFd.load() && targetMode.load() == ZAVER_FAULT_PATH_GROW && st->st_size > 0) {
        --st->st_size;
    }
    return rc;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    ZAVER_NEXT(write);
    // The order is shared by the write and copy wrappers: the other program's change, then the
    // range, then the family's fault, then the real call. A write refused by the range is
    // therefore not counted by its family. Both limits can apply: 50 bytes at 80 before a range
    // starting at 100 become 20, and a partial fault makes them 10.
    interfereBeforeChange(fd);
    if (stopsAtRange(fd, currentOffset(fd), count)) return -1;
    bool torn = false;
    if (!shorten(ZAVER_FAULT_WRITE, count, &torn)) return -1;
    return tornOr(torn, [&] { return real(fd, buffer, count); });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    ZAVER_NEXT(pwrite);
    interfereBeforeChange(fd);
    // The offset is given by the caller, so the descriptor's own position plays no part.
    if (stopsAtRange(fd, offset, count)) return -1;
    bool torn = false;
    if (!shorten(ZAVER_FAULT_WRITE, count, &torn)) return -1;
    return tornOr(torn, [&] { return real(fd, buffer, count, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    ZAVER_NEXT(pwrite64);
    interfereBeforeChange(fd);
    if (stopsAtRange(fd, offset, count)) return -1;
    bool torn = false;
    if (!shorten(ZAVER_FAULT_WRITE, count, &torn)) return -1;
    return tornOr(torn, [&] { return real(fd, buffer, count, offset); });
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    ZAVER_NEXT(writev);
    interfereBeforeChange(fd);
    // The vector goes to the real call unchanged, so there is no shorter count to pass on: a range
    // it would reach into, or a partial or torn fault, fails it as a whole.
    if (writeRefused(fd, currentOffset(fd), vectorBytes(vector, count))) return -1;
    if (shouldFail(ZAVER_FAULT_WRITE)) return -1;
    return real(fd, vector, count);
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    ZAVER_NEXT(pwritev);
    interfereBeforeChange(fd);
    if (writeRefused(fd, offset, vectorBytes(vector, count))) return -1;
    if (shouldFail(ZAVER_FAULT_WRITE)) return -1;
    return real(fd, vector, count, offset);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned flags) {
    ZAVER_NEXT(copy_file_range);
    interfereBeforeChange(out);
    // With a null outOffset the system writes at the descriptor's current position, so that is
    // where the range is checked.
    if (stopsAtRange(out, outOffset != nullptr ? *outOffset : currentOffset(out), count)) return -1;
    bool torn = false;
    // A general refusal is tested first and skips shorten, so refused copies do not use up the
    // count of an armed copy fault.
    if (kernelCopyRefused() || !shorten(ZAVER_FAULT_KERNEL_COPY, count, &torn)) return -1;
    if (readsTargetEnd(in)) return 0;
    return tornOr(torn, [&] { return real(in, inOffset, out, outOffset, count, flags); });
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    ZAVER_NEXT(sendfile);
    interfereBeforeChange(out);
    // The offset argument belongs to the input file; sendfile writes at the output's current
    // position.
    if (stopsAtRange(out, currentOffset(out), count)) return -1;
    bool torn = false;
    if (kernelCopyRefused() || !shorten(ZAVER_FAULT_KERNEL_COPY, count, &torn)) return -1;
    if (readsTargetEnd(in)) return 0;
    return tornOr(torn, [&] { return real(out, in, offset, count); });
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
    ZAVER_NEXT(sendfile64);
    interfereBeforeChange(out);
    if (stopsAtRange(out, currentOffset(out), count)) return -1;
    bool torn = false;
    if (kernelCopyRefused() || !shorten(ZAVER_FAULT_KERNEL_COPY, count, &torn)) return -1;
    if (readsTargetEnd(in)) return 0;
    return tornOr(torn, [&] { return real(out, in, offset, count); });
}

ssize_t read(int fd, void* buffer, size_t count) {
    ZAVER_NEXT(read);
    // No torn flag is passed, so a read either gets a shorter count or fails without touching the
    // buffer.
    if (!shorten(ZAVER_FAULT_READ, count)) return -1;
    if (readsTargetEnd(fd)) return 0;
    return real(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    ZAVER_NEXT(pread);
    if (!shorten(ZAVER_FAULT_READ, count)) return -1;
    if (readsTargetEnd(fd)) return 0;
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    ZAVER_NEXT(pread64);
    if (!shorten(ZAVER_FAULT_READ, count)) return -1;
    if (readsTargetEnd(fd)) return 0;
    return real(fd, buffer, count, offset);
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
    ZAVER_NEXT(readv);
    if (shouldFail(ZAVER_FAULT_READ)) return -1;
    if (readsTargetEnd(fd)) return 0;
    return real(fd, vector, count);
}

ssize_t preadv(int fd, const struct iovec* vector, int count, off_t offset) {
    ZAVER_NEXT(preadv);
    if (shouldFail(ZAVER_FAULT_READ)) return -1;
    if (readsTargetEnd(fd)) return 0;
    return real(fd, vector, count, offset);
}

// A torn reserve allocates (and lengthens the file) and fails anyway, as
// ext4 does when the disk fills part way.
int posix_fallocate(int fd, off_t offset, off_t length) {
    ZAVER_NEXT(posix_fallocate);
    // Before the fault decision, so the other program's change happens even when the reserve then
    // fails.
    interfereBeforeChange(fd);
    const Outcome outcome = decide(ZAVER_FAULT_RESERVE);
    if (outcome == Outcome::Torn) real(fd, offset, length);
    if (outcome != Outcome::Pass) return families[ZAVER_FAULT_RESERVE].error.load();  // reports it, errno untouched
    return real(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    ZAVER_NEXT(posix_fallocate64);
    interfereBeforeChange(fd);
    const Outcome outcome = decide(ZAVER_FAULT_RESERVE);
    if (outcome == Outcome::Torn) real(fd, offset, length);
    // This function returns the error number itself instead of -1, so the armed error is read from
    // the family and handed back.
    if (outcome != Outcome::Pass) return families[ZAVER_FAULT_RESERVE].error.load();
    return real(fd, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    ZAVER_NEXT(fallocate);
    interfereBeforeChange(fd);
    const Outcome outcome = decide(ZAVER_FAULT_RESERVE);
    // Used for its side effect: the space is really allocated, while errno keeps the armed error.
    // The -1 comes from the next line.
    if (outcome == Outcome::Torn) tornOr(true, [&] { return real(fd, mode, offset, length); });
    if (outcome != Outcome::Pass) return -1;
    return real(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    ZAVER_NEXT(fallocate64);
    interfereBeforeChange(fd);
    const Outcome outcome = decide(ZAVER_FAULT_RESERVE);
    if (outcome == Outcome::Torn) tornOr(true, [&] { return real(fd, mode, offset, length); });
    if (outcome != Outcome::Pass) return -1;
    return real(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length) {
    ZAVER_NEXT(ftruncate);
    interfereBeforeChange(fd);
    // A length cannot be halved, so a partial or torn fault fails here before the file is touched.
    if (shouldFail(ZAVER_FAULT_TRUNCATE)) return -1;
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    ZAVER_NEXT(ftruncate64);
    interfereBeforeChange(fd);
    if (shouldFail(ZAVER_FAULT_TRUNCATE)) return -1;
    return real(fd, length);
}

int fsync(int fd) {
    ZAVER_NEXT(fsync);
    if (shouldFail(ZAVER_FAULT_SYNC)) return -1;
    return real(fd);
}

int fdatasync(int fd) {
    ZAVER_NEXT(fdatasync);
    if (shouldFail(ZAVER_FAULT_SYNC)) return -1;
    return real(fd);
}

int rename(const char* from, const char* to) {
    ZAVER_NEXT(rename);
    // The action runs before the fault decision, so a rename made to fail still triggers it.
    interfereBeforeRenameOver(to);
    if (shouldFail(ZAVER_FAULT_RENAME)) return -1;
    return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    ZAVER_NEXT(renameat);
    // The lookup resolves a relative name from the working directory; with another folder's
    // descriptor it would examine the wrong file.
    if (toFolder == AT_FDCWD) interfereBeforeRenameOver(to);
    if (shouldFail(ZAVER_FAULT_RENAME)) return -1;
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    ZAVER_NEXT(renameat2);
    // Tested before the count, so a refused exchange does not use up an armed rename fault; that
    // is left for whichever rename the library tries next.
    if ((flags & RENAME_EXCHANGE) != 0 && refuseExchange.load() != 0) {
        errno = refuseExchange.load();
        return -1;
    }
    if (toFolder == AT_FDCWD) interfereBeforeRenameOver(to);
    if (shouldFail(ZAVER_FAULT_RENAME)) return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

// Counted with the renames, as another way to give a file its name. It needs no interference,
// because linkat fails if the new name exists and so replaces nothing.
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    ZAVER_NEXT(linkat);
    if (shouldFail(ZAVER_FAULT_RENAME)) return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

// The four attribute calls share one count: after an fchown, an fchmod is call 2, so which of them
// fails depends on the order the library makes them in.
int fchown(int fd, uid_t owner, gid_t group) {
    ZAVER_NEXT(fchown);
    if (shouldFail(ZAVER_FAULT_ATTRIBUTE)) return -1;
    return real(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
    ZAVER_NEXT(fchmod);
    if (shouldFail(ZAVER_FAULT_ATTRIBUTE)) return -1;
    return real(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    ZAVER_NEXT(fsetxattr);
    if (shouldFail(ZAVER_FAULT_ATTRIBUTE)) return -1;
    return real(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
    ZAVER_NEXT(fremovexattr);
    if (shouldFail(ZAVER_FAULT_ATTRIBUTE)) return -1;
    return real(fd, name);
}

}  // extern "C"
