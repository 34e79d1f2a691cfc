#include "volume_posix.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "errors_posix.h"
#include "system_calls_posix.h"

namespace zaver::posix {

namespace {

#ifdef __linux__
// File systems by their statfs magic number, and what each may do to an
// overwritten block. btrfs, ZFS and bcachefs copy it; a file system that
// only passes writes on to another (overlayfs, FUSE mounts such as sshfs and
// bindfs, 9p, a network share) may lie over one of them, which it does not
// say, so it is taken to.
struct FileSystemQuirk {
    unsigned long magic;
    const char* name;
    bool copiesOnWrite;
};

constexpr FileSystemQuirk kQuirks[] = {
    {0x9123683E, "btrfs", true},
    {0x2FC12FC2, "ZFS", true},
    {0xCA451A4E, "bcachefs", true},
    {0x794C7630, "overlayfs", true},
    {0x65735546, "FUSE", true},
    {0x01021997, "9p", true},
    {0x00006969, "NFS", true},
    {0xFF534D42, "CIFS", true},
    {0xFE534D42, "SMB2", true},
};
#endif

}  // namespace

Status copiesOnWrite(int fd, bool& copies) noexcept {
    copies = false;
#ifdef __linux__
    struct statfs st {};
    if (systemCalls.fstatfs(fd, &st) != 0) return systemError();
    const auto type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
    const auto* quirk = std::find_if(std::begin(kQuirks), std::end(kQuirks),
                                     [type](const FileSystemQuirk& q) { return q.magic == type; });
    copies = quirk != std::end(kQuirks) && quirk->copiesOnWrite;
#else
    (void)fd;
#endif
    return {};
}

Status freeBytes(int fd, std::uint64_t& bytes) noexcept {
    struct statvfs st {};
    if (systemCalls.fstatvfs(fd, &st) != 0) return systemError();
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return {};
}

// "Dirty" and "Writeback" in /proc/meminfo: btrfs counts such data as used
// only once it is written back, so a free count may still include it.
bool unwrittenBytes(std::uint64_t& bytes) noexcept {
    const int fd = retryInterrupted([] { return systemCalls.open("/proc/meminfo", O_RDONLY | O_CLOEXEC, 0); });
    if (fd < 0) return false;
    char text[8192];
    std::size_t length = 0;
    while (length < sizeof text - 1) {
        const ssize_t n =
            retryInterrupted([&] { return systemCalls.read(fd, text + length, sizeof text - 1 - length); });
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    systemCalls.close(fd);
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

}  // namespace zaver::posix
