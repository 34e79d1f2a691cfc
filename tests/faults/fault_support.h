// Helpers for the fault suites: small file systems that fill up, running a
// call as an unprivileged user, and the MP3 fixtures these suites share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "embed_fixtures.h"
#include "support/files.h"

namespace zaver::faults {

bool runningAsRoot();

// A tmpfs of `bytes` mounted on a fresh folder inside `parent` for the
// object's lifetime. Mounting needs root; `mounted()` says whether it worked
// and `why()` why not.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& parent, std::uint64_t bytes, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Bytes in use on it; 0 when every file on it is gone.
    std::uint64_t bytesUsed() const;

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

// A btrfs of `bytes` made in an image file inside `parent` and loop-mounted
// on a fresh folder for the object's lifetime: a disk that copies on write.
// Needs root, mkfs.btrfs and loop devices; `why()` says what was missing.
class CopyOnWriteDisk {
public:
    CopyOnWriteDisk(const std::filesystem::path& parent, std::uint64_t bytes);
    ~CopyOnWriteDisk();
    CopyOnWriteDisk(const CopyOnWriteDisk&) = delete;
    CopyOnWriteDisk& operator=(const CopyOnWriteDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes everything back and commits, so that the free count is true.
    void settle() const;
    // Fills the disk with one file until `bytes` are left free (as near as
    // the disk allows); the free count afterwards.
    std::uint64_t leaveFree(std::uint64_t bytes) const;

private:
    std::filesystem::path image_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

// A file system of `type` (mkfs.TYPE must exist) of `bytes` made in an image
// file inside `parent` and loop-mounted on a fresh folder for the object's
// lifetime. Needs root and loop devices; `why()` says what was missing.
class LoopDisk {
public:
    LoopDisk(const std::filesystem::path& parent, const std::string& type, std::uint64_t bytes);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path image_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

// File helpers these suites have always called by these names.
using test::entriesOf;
using test::writeAt;

// Runs `body` in a child process that has given up root for the user nobody
// and gives the child's answer: 1 for true, 0 for false, none when the child
// could not change user or died.
std::optional<int> runAsNobody(const std::function<bool()>& body);
// The same for a body that answers with a number from 0 to 254, which the
// child exits with.
std::optional<int> runAsNobodyForCode(const std::function<int()>& body);

// Lets every user into `dir` and read what is in it (with 01777, write too).
void openUp(const std::filesystem::path& dir, bool writable = false);
}  // namespace zaver::faults
