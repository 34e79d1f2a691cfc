#include "system_calls_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace zaver {

// Forwarders rather than the functions' addresses: each call looks the
// function up through the import table at the moment it is made.
constexpr SystemCalls kSystemsOwnCalls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = [](int fd) { return ::close(fd); },
    .read = [](int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); },
    .write = [](int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); },
    .lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    .stat = [](const char* path, struct stat* status) { return ::stat(path, status); },
    .fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); },
    .lstat = [](const char* path, struct stat* status) { return ::lstat(path, status); },
#ifdef __linux__
    .fstatfs = [](int fd, struct statfs* status) { return ::fstatfs(fd, status); },
#else
    .fstatfs = nullptr,
#endif
    .fstatvfs = [](int fd, struct statvfs* status) { return ::fstatvfs(fd, status); },
    .ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); },
#ifdef __linux__
    .fallocate = [](int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); },
#else
    .fallocate = nullptr,
#endif
    .fcntlLock = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
    .fcntlFlags = [](int fd, int command, int flags) { return ::fcntl(fd, command, flags); },
    .flock = [](int fd, int operation) { return ::flock(fd, operation); },
    .syncfs = [](int fd) { return ::syncfs(fd); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
#ifdef __linux__
    .flistxattr = [](int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); },
    .fgetxattr = [](int fd, const char* name, void* value, std::size_t size) {
        return ::fgetxattr(fd, name, value, size);
    },
    .fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
        return ::fsetxattr(fd, name, value, size, flags);
    },
    .fremovexattr = [](int fd, const char* name) { return ::fremovexattr(fd, name); },
    .ioctlFlags = [](int fd, unsigned long request, int* flags) { return ::ioctl(fd, request, flags); },
#else
    .flistxattr = nullptr,
    .fgetxattr = nullptr,
    .fsetxattr = nullptr,
    .fremovexattr = nullptr,
    .ioctlFlags = nullptr,
#endif
    .linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
        return ::linkat(fromFolder, from, toFolder, to, flags);
    },
    .rename = [](const char* from, const char* to) { return ::rename(from, to); },
#ifdef __linux__
    .renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
        return ::renameat2(fromFolder, from, toFolder, to, flags);
    },
#else
    .renameat2 = nullptr,
#endif
    .copy_file_range = [](int in, off_t* inOffset, int out, off_t* outOffset, std::size_t count, unsigned flags) {
        return ::copy_file_range(in, inOffset, out, outOffset, count, flags);
    },
    .mkostemp = [](char* pattern, int flags) { return ::mkostemp(pattern, flags); },
    .unlink = [](const char* path) { return ::unlink(path); },
    .openat = [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
    .fstatat = [](int folder, const char* name, struct stat* status, int flags) {
        return ::fstatat(folder, name, status, flags);
    },
    .unlinkat = [](int folder, const char* name, int flags) { return ::unlinkat(folder, name, flags); },
    .fdopendir = [](int folder) -> void* { return ::fdopendir(folder); },
    .readdir = [](void* folder) { return ::readdir(static_cast<DIR*>(folder)); },
    .closedir = [](void* folder) { return ::closedir(static_cast<DIR*>(folder)); },
#ifdef __linux__
    .getrandom = [](void* buffer, std::size_t length, unsigned flags) { return ::getrandom(buffer, length, flags); },
#else
    .getrandom = nullptr,
#endif
};

// Initialized from a constant, so it is filled before any constructor of a global object runs. The
// entries are plain pointers without a lock: change them only while no other thread is calling
// through them.
SystemCalls systemCalls = kSystemsOwnCalls;

}  // namespace zaver
