#include "fault_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>


namespace zaver::faults {

namespace fs = std::filesystem;

bool runningAsRoot() { return ::geteuid() == 0; }

SmallDisk::SmallDisk(const fs::path& parent, std::uint64_t bytes, bool readOnly) : path_(parent / "disk") {
    fs::create_directories(path_);
    if (!runningAsRoot()) {
        why_ = "mounting a small tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
    const unsigned long flags = readOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::bytesUsed() const {
    struct statvfs st {};
    if (::statvfs(path_.c_str(), &st) != 0) throw std::runtime_error("statvfs failed");
    return static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
}

CopyOnWriteDisk::CopyOnWriteDisk(const fs::path& parent, std::uint64_t bytes)
    : image_(parent / "btrfs.img"), path_(parent / "btrfs") {
    fs::create_directories(path_);
    if (!runningAsRoot()) {
        why_ = "mounting a loop btrfs needs root";
        return;
    }
    if (std::system("command -v mkfs.btrfs >/dev/null 2>&1") != 0) {
        why_ = "mkfs.btrfs is missing (btrfs-progs)";
        return;
    }
    { std::ofstream(image_.string(), std::ios::binary); }
    fs::resize_file(image_, bytes);
    const std::string make = "mkfs.btrfs -q -f '" + image_.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        why_ = "mkfs.btrfs failed";
        return;
    }
    // The loop device goes with the unmount (mount sets it to clear itself).
    const std::string mount = "mount -o loop '" + image_.string() + "' '" + path_.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        why_ = "cannot loop-mount a btrfs here (no loop devices, or no btrfs in the kernel)";
        return;
    }
    mounted_ = true;
}

CopyOnWriteDisk::~CopyOnWriteDisk() {
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove(image_, ignored);
}

LoopDisk::LoopDisk(const fs::path& parent, const std::string& type, std::uint64_t bytes)
    : image_(parent / (type + ".img")), path_(parent / type) {
    fs::create_directories(path_);
    if (!runningAsRoot()) {
        why_ = "mounting a loop " + type + " needs root";
        return;
    }
    if (std::system(("command -v mkfs." + type + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "mkfs." + type + " is missing";
        return;
    }
    { std::ofstream(image_.string(), std::ios::binary); }
    fs::resize_file(image_, bytes);
    if (std::system(("mkfs." + type + " -q '" + image_.string() + "' >/dev/null 2>&1").c_str()) != 0) {
        why_ = "mkfs." + type + " failed";
        return;
    }
    const std::string mount = "mount -o loop '" + image_.string() + "' '" + path_.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        why_ = "cannot loop-mount a " + type + " here";
        return;
    }
    mounted_ = true;
}

LoopDisk::~LoopDisk() {
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove(image_, ignored);
}

void CopyOnWriteDisk::settle() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the btrfs");
    ::syncfs(fd);
    ::close(fd);
}

std::uint64_t CopyOnWriteDisk::leaveFree(std::uint64_t bytes) const {
    settle();
    const std::string filler = file("filler");
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t free = test::freeBytes(path_);
        if (free <= bytes + 64 * 1024) break;
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot make the filler");
        std::vector<char> block(1 << 20, 'f');
        for (std::uint64_t left = free - bytes; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (::write(fd, block.data(), n) <= 0) break;
            left -= n;
        }
        ::close(fd);
        settle();
    }
    return test::freeBytes(path_);
}

std::optional<int> runAsNobodyForCode(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    constexpr int kCannotChangeUser = 255;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            ::_exit(kCannotChangeUser);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    const int code = WEXITSTATUS(status);
    if (code == kCannotChangeUser) return std::nullopt;
    return code;
}

std::optional<int> runAsNobody(const std::function<bool()>& body) {
    const std::optional<int> code = runAsNobodyForCode([&] { return body() ? 1 : 0; });
    if (!code || *code > 1) return std::nullopt;
    return code;
}

void openUp(const fs::path& dir, bool writable) {
    fs::permissions(dir, writable ? fs::perms::all | fs::perms::sticky_bit
                                  : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace zaver::faults
