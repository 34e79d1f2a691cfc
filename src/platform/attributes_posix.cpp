#include "attributes_posix.h"

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include "errors_posix.h"
#include "system_calls_posix.h"

namespace zaver::posix {

namespace {

constexpr mode_t kSetId = S_ISUID | S_ISGID;

// Each asks only for what is not already so: a FUSE driver may answer
// ENOSYS to a mode it already has.
Status takeOwner(int to, const struct stat& want) {
    struct stat have {};
    if (systemCalls.fstat(to, &have) != 0) return systemError();
    if (have.st_uid == want.st_uid && have.st_gid == want.st_gid) return {};
    return systemCalls.fchown(to, want.st_uid, want.st_gid) == 0 ? Status() : systemError();
}

Status takeMode(int to, mode_t mode) {
    struct stat have {};
    if (systemCalls.fstat(to, &have) != 0) return systemError();
    if ((have.st_mode & 07777) == mode) return {};
    return systemCalls.fchmod(to, mode) == 0 ? Status() : systemError();
}

#ifdef __linux__
// Put back after the content, since a write takes it away.
constexpr const char kCapability[] = "security.capability";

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

// The value of `name`; `present` false (and success) when the file has none
// by that name.
Status attributeValue(int fd, const char* name, std::string& value, bool& present) {
    present = true;
    for (;;) {
        const ssize_t size = systemCalls.fgetxattr(fd, name, nullptr, 0);
        if (size < 0) {
            present = false;
            return errno == ENODATA ? Status() : systemError();
        }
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

// `name` of `from` on `to`, unless it already has that value.
Status carryAttribute(int from, int to, const char* name) {
    std::string want;
    std::string have;
    bool present = false;
    bool has = false;
    if (const Status got = attributeValue(from, name, want, present); !got || !present) return got;
    if (const Status got = attributeValue(to, name, have, has); !got) return got;
    if (has && have == want) return {};
    return systemCalls.fsetxattr(to, name, want.data(), want.size(), 0) == 0 ? Status() : systemError();
}

// Every extended attribute of `from` but the capability on `to`, and none
// besides (a default ACL of the folder, say, gives a new file one of its
// own). One that is gone by the time it is removed went with another: XFS
// gives an access ACL a second name, trusted.SGI_ACL_FILE, that goes with
// it.
Status carryAttributes(int from, int to) {
    std::string names;
    if (const Status listed = attributeNames(from, names); !listed) return listed;
    const Status carried = forEachName(names, [&](const char* name) {
        return std::strcmp(name, kCapability) == 0 ? Status() : carryAttribute(from, to, name);
    });
    if (!carried) return carried;
    std::string own;
    if (const Status listed = attributeNames(to, own); !listed) return listed;
    return forEachName(own, [&](const char* name) {
        if (systemCalls.fgetxattr(from, name, nullptr, 0) >= 0) return Status();
        if (systemCalls.fremovexattr(to, name) == 0 || errno == ENODATA) return Status();
        return systemError();
    });
}

// Whether `to` has exactly the extended attributes of `from`, with the same
// values.
Status sameAttributes(int from, int to, bool& same) {
    std::string names;
    std::string own;
    if (const Status listed = attributeNames(from, names); !listed) return listed;
    if (const Status listed = attributeNames(to, own); !listed) return listed;
    same = names.size() == own.size();
    std::string value;
    std::string ownValue;
    return forEachName(names, [&](const char* name) {
        bool present = false;
        bool has = false;
        if (const Status got = attributeValue(from, name, value, present); !got) return got;
        if (const Status got = attributeValue(to, name, ownValue, has); !got) return got;
        same = same && present == has && value == ownValue;
        return Status();
    });
}

// The flags that chattr sets and lsattr shows, of those a new file can be
// given: no access times, no dump, compression or none, no copy on write,
// synchronous writes, secure deletion, undeletion, no tail merging. The file
// system's own (extents, inline data) differ between files and are left
// alone. Those that decide how the content is stored take only while the
// file is empty; the rest go on once it is written (synchronous writes would
// slow the copy down).
constexpr int kFlagsBeforeContent = FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
constexpr int kCarriedFlags = kFlagsBeforeContent | FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL | FS_SECRM_FL |
                              FS_UNRM_FL | FS_NOTAIL_FL;

// The carried flags of `fd`; `none` when the file system has no flags.
Status flagsOf(int fd, int& flags, bool& none) {
    none = false;
    flags = 0;
    if (systemCalls.ioctlFlags(fd, FS_IOC_GETFLAGS, &flags) == 0) return {};
    none = unsupported(errno);
    return none ? Status() : systemError();
}

// The flags of `from` among `carried` on `to`.
Status carryFlags(int from, int to, int carried) {
    int want = 0;
    int have = 0;
    bool none = false;
    if (const Status got = flagsOf(from, want, none); !got || none) return got;
    if (systemCalls.ioctlFlags(to, FS_IOC_GETFLAGS, &have) != 0) return (want & carried) == 0 ? Status() : systemError();
    if ((have & carried) == (want & carried)) return {};
    int flags = (have & ~carried) | (want & carried);
    return systemCalls.ioctlFlags(to, FS_IOC_SETFLAGS, &flags) == 0 ? Status() : systemError();
}

Status sameFlags(int from, int to, bool& same) {
    int want = 0;
    int have = 0;
    bool none = false;
    if (const Status got = flagsOf(from, want, none); !got || none) return got;
    bool toNone = false;
    if (const Status got = flagsOf(to, have, toNone); !got) return got;
    same = (have & kCarriedFlags) == (want & kCarriedFlags);
    return {};
}
#endif

}  // namespace

Status carryBeforeContent(int from, int to) noexcept {
    struct stat want {};
    if (systemCalls.fstat(from, &want) != 0) return systemError();
    try {
        // Owner first: a change of owner clears the set-id bits and a
        // capability.
        if (const Status taken = takeOwner(to, want); !taken) return taken;
#ifdef __linux__
        if (const Status carried = carryAttributes(from, to); !carried) return carried;
        if (const Status carried = carryFlags(from, to, kFlagsBeforeContent); !carried) return carried;
#endif
        // The mode last: an access ACL set above set the mode's bits as well.
        return takeMode(to, want.st_mode & 07777 & ~kSetId);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

Status carryAfterContent(int from, int to) noexcept {
    struct stat want {};
    if (systemCalls.fstat(from, &want) != 0) return systemError();
    try {
        if (const Status taken = takeMode(to, want.st_mode & 07777); !taken) return taken;
        bool same = true;
#ifdef __linux__
        if (const Status carried = carryAttribute(from, to, kCapability); !carried) return carried;
        if (const Status carried = carryFlags(from, to, kCarriedFlags); !carried) return carried;
        if (const Status compared = sameAttributes(from, to, same); !compared) return compared;
        if (same) {
            if (const Status compared = sameFlags(from, to, same); !compared) return compared;
        }
#endif
        struct stat have {};
        if (systemCalls.fstat(to, &have) != 0) return systemError();
        same = same && have.st_uid == want.st_uid && have.st_gid == want.st_gid &&
               (have.st_mode & 07777) == (want.st_mode & 07777);
        return same ? Status() : errorCode(EPERM);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver::posix
