// Every call the POSIX platform layer makes into the system, as one table
// that a test may change (as SQLite's os_unix.c keeps its aSyscall[]): a
// suite that links the engine replaces an entry to make that call fail,
// stop half way or do what another program would do between two steps, and
// puts the table back afterwards. Each entry starts as a forwarder to the
// system's own function, called by name, so it goes through the module's
// import table like any other call: a host that patches that table meets
// the same calls in the shipped library.
#pragma once

#include <cstddef>

#include <sys/types.h>

struct dirent;
struct flock;
struct stat;
struct statfs;
struct statvfs;

namespace zaver {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*write)(int fd, const void* buffer, std::size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*stat)(const char* path, struct stat* status);
    int (*fstat)(int fd, struct stat* status);
    int (*lstat)(const char* path, struct stat* status);
    int (*fstatfs)(int fd, struct statfs* status);
    int (*fstatvfs)(int fd, struct statvfs* status);
    int (*ftruncate)(int fd, off_t length);
    // Linux's fallocate(2), never the C library's posix_fallocate, which
    // writes a byte into every block where the file system cannot allocate.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    // fcntl's two uses here: a lock, and the descriptor's flags.
    int (*fcntlLock)(int fd, int command, struct flock* lock);
    int (*fcntlFlags)(int fd, int command, int flags);
    int (*flock)(int fd, int operation);
    int (*syncfs)(int fd);
    int (*fsync)(int fd);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    // The extended attributes, and the file's flags (ioctl's FS_IOC_GETFLAGS
    // and FS_IOC_SETFLAGS).
    ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*ioctlFlags)(int fd, unsigned long request, int* flags);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
    ssize_t (*copy_file_range)(int in, off_t* inOffset, int out, off_t* outOffset, std::size_t count,
                               unsigned flags);
    int (*mkostemp)(char* pattern, int flags);
    int (*unlink)(const char* path);
    // By a folder's descriptor: what stands in the folder beside the MP3.
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
    int (*unlinkat)(int folder, const char* name, int flags);
    // The folder's names; the descriptor given to fdopendir is closedir's.
    void* (*fdopendir)(int folder);
    struct dirent* (*readdir)(void* folder);
    int (*closedir)(void* folder);
    ssize_t (*getrandom)(void* buffer, std::size_t length, unsigned flags);
};

// The table the layer calls through; the system's own functions unless a
// test has changed an entry.
extern SystemCalls systemCalls;
// The system's own functions, for a test to put back or to call on.
extern const SystemCalls kSystemsOwnCalls;

}  // namespace zaver
