// A slow disk for the batch benchmark, loaded with LD_PRELOAD: every call
// that waits for the disk (fsync, fdatasync, syncfs, sync_file_range, sync)
// sleeps ZAVER_SYNC_DELAY_MS milliseconds (10 unless set) before it is made,
// as a USB stick, a disk that spins or a network share make such calls wait.
// Calls made at once sleep at once, as requests queued to one device would.
// A delay below zero leaves the syncs out altogether, to show what they cost.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

long delay() {
    static const long milliseconds = [] {
        const char* set = std::getenv("ZAVER_SYNC_DELAY_MS");
        return set != nullptr ? std::strtol(set, nullptr, 10) : 10L;
    }();
    return milliseconds;
}

// False when the sync is to be left out.
bool wait() {
    if (delay() < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay()));
    return true;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    return wait() ? next(fd) : 0;
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    return wait() ? next(fd) : 0;
}

__attribute__((visibility("default"))) int syncfs(int fd) {
    static const auto next = real<int (*)(int)>("syncfs");
    return wait() ? next(fd) : 0;
}

__attribute__((visibility("default"))) int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    static const auto next = real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return wait() ? next(fd, offset, count, flags) : 0;
}

__attribute__((visibility("default"))) void sync() {
    static const auto next = real<void (*)()>("sync");
    if (wait()) next();
}

}
