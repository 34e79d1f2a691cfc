#include "fault_support.h"

#include <cerrno>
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
