// Fault injection into the C library's file calls. The shim is a shared
// library that stands in front of the C library (linked into a test, or
// loaded with LD_PRELOAD into any host), so the library under test meets the
// faults through its ordinary calls, whichever of them it uses.
//
// Under LD_PRELOAD it is armed by the environment:
//   ZAVER_FAULT=FAMILY:N[:ERRNO]   the Nth call of FAMILY fails (ERRNO, else EIO)
// with FAMILY one of write, read, reserve, truncate, sync, open, copy, rename,
// attribute, and
//   ZAVER_FAULT_READ_OPEN=N[:ERRNO]  the Nth open for reading only fails
//                                    (ERRNO, else EACCES).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum ZaverFaultFamily {
    // write, pwrite, writev, pwritev
    ZAVER_FAULT_WRITE = 0,
    // read, pread, readv, preadv
    ZAVER_FAULT_READ = 1,
    // posix_fallocate, fallocate
    ZAVER_FAULT_RESERVE = 2,
    // ftruncate
    ZAVER_FAULT_TRUNCATE = 3,
    // fsync, fdatasync (of files and folders)
    ZAVER_FAULT_SYNC = 4,
    // open, open64, whatever the file (not O_TMPFILE, which has a fallback)
    ZAVER_FAULT_OPEN = 5,
    // copy_file_range, sendfile
    ZAVER_FAULT_KERNEL_COPY = 6,
    // rename, renameat, renameat2, linkat
    ZAVER_FAULT_RENAME = 7,
    // fchown, fchmod, fsetxattr, fremovexattr
    ZAVER_FAULT_ATTRIBUTE = 8,
    ZAVER_FAULT_FAMILIES = 9
};

// What happens to the file named in zaverFaultTargetPath.
enum ZaverFaultPathMode {
    ZAVER_FAULT_PATH_NONE = 0,
    ZAVER_FAULT_PATH_VANISH = 1,  // opening it fails with ENOENT, as if just deleted
    ZAVER_FAULT_PATH_SHRINK = 2,  // every read of it meets the end of the file
    ZAVER_FAULT_PATH_GROW = 3     // its length is reported one byte short
};

// The `nth` call of `family` from now on fails with `error` (1 = the next one).
void zaverFaultArm(int family, long nth, int error);
// The `nth` call of a write or read family does half its work (a short
// count, as when a disk fills or fails part way), and the call after it fails.
void zaverFaultArmPartial(int family, long nth, int error);
// The `nth` call of a write family does half its work and fails all the
// same (network and FUSE file systems can: a kernel copy that wrote part of
// its request, then an error instead of a short count); of the reserve
// family, allocates all it was asked for, lengthening the file, and then
// fails, as ext4 does when the disk fills part way.
void zaverFaultArmTorn(int family, long nth, int error);
// As zaverFaultArm, but every call from the `nth` on fails: a disk gone for good.
void zaverFaultArmFrom(int family, long nth, int error);
// Clears every armed fault and every counter.
void zaverFaultReset(void);
// Calls of `family` since the last reset, and whether an armed fault fired.
long zaverFaultCalls(int family);
int zaverFaultFired(int family);
// Opening with O_TMPFILE fails with EOPNOTSUPP, as on file systems without it.
void zaverFaultRefuseTmpfile(int refuse);
// renameat2 with RENAME_EXCHANGE fails with `error` (0: passes through), as
// on file systems and kernels without an exchange of names.
void zaverFaultRefuseExchange(int error);
// copy_file_range and sendfile fail with `error` (0: pass through), as they
// do across file systems or on old kernels.
void zaverFaultRefuseKernelCopy(int error);
void zaverFaultTargetPath(const char* path, int mode);
// The `nth` open for reading only (O_RDONLY) from now on fails with `error`,
// as when another program holds the file without sharing it.
void zaverFaultRefuseReadOpen(long nth, int error);

// What another program does between two steps of a call: `action(context)`
// runs once, on the caller's thread, just before the `nth` open of exactly
// `path` (as the call spells it) from now on, whatever that open is for. A
// null `path` ends it.
void zaverFaultBeforeOpen(const char* path, long nth, void (*action)(void*), void* context);
// As above, just before the first write, reserve or truncate, by any
// descriptor, of the file now at `path` (known by its identity), or a
// rename over it.
void zaverFaultBeforeChange(const char* path, void (*action)(void*), void* context);

// Every write that touches bytes [from, to) of the file at `path` is refused
// with `error`, whatever the descriptor, as under a quota, a bad spot on the
// medium or another program's byte-range lock, by the file offset it writes
// at: write, pwrite and the kernel copies (copy_file_range, sendfile) that
// start in front of the range stop short of it, as a filling disk makes them,
// and fail when they start inside it; writev and pwritev fail whole.
// The file is known by its identity, so it must exist when this is called; a
// null `path` ends it. Under LD_PRELOAD:
//   ZAVER_FAULT_RANGE=FROM:TO:PATH   (the error is EIO)
void zaverFaultRefuseWritesInRange(const char* path, long long from, long long to, int error);
// Writes refused or stopped short by the range since it was set.
long zaverFaultRangeRefusals(void);

#ifdef __cplusplus
}
#endif
