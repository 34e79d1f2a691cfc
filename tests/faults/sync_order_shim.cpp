// Loaded with LD_PRELOAD into mp3cover: each sync that succeeded (the
// file's device and inode) and each rename onto a path, written as a line of
// its own ("@sync DEV INO", "@rename PATH") into the program's standard
// output the moment it is done, so that the output tells in one order what
// reached the disk and what the program printed. Each line is one write,
// whole, into a pipe.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

void logEvent(const std::string& event) {
    const std::string line = "@" + event + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return;
}

void logSync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    logEvent("sync " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int rc = next(fd);
    if (rc == 0) logSync(fd);
    return rc;
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    const int rc = next(fd);
    if (rc == 0) logSync(fd);
    return rc;
}

__attribute__((visibility("default"))) int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                                                     unsigned flags) {
    using Rename = int (*)(int, const char*, int, const char*, unsigned);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    const int rc = next(fromFolder, from, toFolder, to, flags);
    if (rc == 0) logEvent(std::string("rename ") + to);
    return rc;
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    const int rc = next(from, to);
    if (rc == 0) logEvent(std::string("rename ") + to);
    return rc;
}


}
