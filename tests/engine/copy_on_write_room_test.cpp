// Room on a disk that copies on write, with the disk's answers made up
// through the platform layer's table of system calls: a btrfs whose free
// count is chosen, and which counts data not yet written back as free until
// it is synced (on Windows a ReFS volume with a chosen free count). The rewrite must find room for every block it overwrites
// and for every block a restore would write back, before anything changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#ifdef _WIN32
#include "platform/system_calls_win32.h"
#else
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

#include "platform/system_calls_posix.h"
#endif

#include "id3/picture.h"
#include "rewrite/writer.h"
#include "engine_stages.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver {
namespace {

using namespace test;

constexpr std::uint64_t kMiB = 1024 * 1024;
#ifdef _WIN32
constexpr std::uint32_t kDiskFull = ERROR_DISK_FULL;
#else
constexpr std::uint32_t kDiskFull = ENOSPC;
#endif

// What the made-up disk answers.
struct Disk {
    std::uint64_t free = 0;           // before a sync
    std::uint64_t freeWhenSynced = 0;
    std::string meminfo;              // the path that stands for /proc/meminfo
    int syncs = 0;
} disk;

#ifdef _WIN32
BOOL copyingVolume(HANDLE handle, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial, LPDWORD componentLength,
                   LPDWORD flags, LPWSTR fileSystemName, DWORD fileSystemNameSize) {
    const BOOL done = kSystemsOwnCalls.GetVolumeInformationByHandleW(
        handle, volumeName, volumeNameSize, serial, componentLength, flags, fileSystemName, fileSystemNameSize);
    if (done != 0 && fileSystemName != nullptr && fileSystemNameSize > 4) std::wcscpy(fileSystemName, L"ReFS");
    return done;
}

BOOL chosenFreeCount(LPCWSTR root, PULARGE_INTEGER callerFree, PULARGE_INTEGER total, PULARGE_INTEGER free) {
    const BOOL done = kSystemsOwnCalls.GetDiskFreeSpaceExW(root, callerFree, total, free);
    if (done != 0 && callerFree != nullptr) callerFree->QuadPart = disk.free;
    return done;
}

#else
int copyingFileSystem(int fd, struct statfs* status) {
    const int rc = kSystemsOwnCalls.fstatfs(fd, status);
    status->f_type = 0x9123683E;  // btrfs
    return rc;
}

int chosenFreeCount(int fd, struct statvfs* status) {
    const int rc = kSystemsOwnCalls.fstatvfs(fd, status);
    status->f_frsize = 4096;
    status->f_bavail = ((disk.syncs > 0 ? disk.freeWhenSynced : disk.free) + 4095) / 4096;  // never less
    return rc;
}

int countedSync(int) {
    ++disk.syncs;
    return 0;
}

int madeUpMeminfo(const char* path, int flags, mode_t mode) {
    return kSystemsOwnCalls.open(std::strcmp(path, "/proc/meminfo") == 0 ? disk.meminfo.c_str() : path, flags, mode);
}

#endif

// The table as the suite changed it, put back however the test ends.
class CopyOnWriteRoom : public ::testing::Test {
protected:
    void SetUp() override {
        disk = Disk{};
#ifdef _WIN32
        systemCalls.GetVolumeInformationByHandleW = copyingVolume;
        systemCalls.GetDiskFreeSpaceExW = chosenFreeCount;
#else
        systemCalls.fstatfs = copyingFileSystem;
        systemCalls.fstatvfs = chosenFreeCount;
        systemCalls.syncfs = countedSync;
        systemCalls.open = madeUpMeminfo;
        unwritten(0);
#endif
    }
    void TearDown() override { systemCalls = kSystemsOwnCalls; }

    void unwritten(std::uint64_t count) {
        disk.meminfo = dir.write("meminfo", bytes("MemTotal: 1000000 kB\nDirty: " + std::to_string(count / 1024) +
                                                  " kB\nWriteback: 0 kB\n"));
    }

    // The export's three stages; the rewrite's answer.
    Status embed(const std::string& mp3) {
        ::testing::internal::CaptureStderr();
        rewrite::ReadSnapshot seen;
        std::unique_ptr<id3::Tag> tag;
        const Status read = test::readForWriting(mp3.c_str(), seen, tag);
        ::testing::internal::GetCapturedStderr();
        if (!read) return read;
        if (!tag) tag = id3::newTag();
        if (const Status put = id3::setCoverPicture(cover.c_str(), *tag); !put) return put;
        return rewrite::writeTag(mp3.c_str(), id3::RenderedTag(*tag), seen);
    }

    // What a rewrite needs free: what it writes, a thirty-second of that for
    // the file system's own records, and a MiB.
    static std::uint64_t needed(std::uint64_t bytes) { return bytes + bytes / 32 + kMiB; }

    TempDir dir;
    const ByteVector original = concat({tag(3, frame23("TIT2", bytes("\x00Song")), 100), fakeAudio(3 * kMiB)});
    const std::string cover = dir.write("cover.jpg", patternBytes(200 * 1024, 3));
};

// Growing, the new file is written over the old one and a restore would
// write the old one back: both must fit. The free count may still include
// what waits to be written back: close to full, the disk is synced and
// counted again before the answer.
TEST_F(CopyOnWriteRoom, TheRewriteAndItsRestoreMustFitOnceWhatWaitsIsWrittenBack) {
    const std::string mp3 = dir.write("song.mp3", original);
    secondName(mp3);  // the rewrite in place, which a restore may have to undo
    disk.free = disk.freeWhenSynced = 100 * kMiB;
    ASSERT_TRUE(embed(mp3));
    const ByteVector embedded = readFile(mp3);
    const std::uint64_t both = needed(embedded.size() + original.size());

    struct Case {
        const char* name;
        std::uint64_t unwritten;
        std::uint64_t free;
        std::uint64_t freeWhenSynced;
        bool fits;
    };
    const Case cases[] = {
        {"room for both", 0, both, both, true},
        {"room for the rewrite, not for its restore", 0, both - 4096, both - 4096, false},
        {"room for the rewrite alone", 0, needed(embedded.size()) + 4096, needed(embedded.size()) + 4096, false},
#ifndef _WIN32
        // Enough by the first count, but less than what waits to be written back.
        {"room once synced", 64 * kMiB, both + 8 * kMiB, both, true},
        {"no room once synced", 64 * kMiB, both + 8 * kMiB, both - 4096, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(mp3, original);
#ifndef _WIN32
        unwritten(c.unwritten);
#endif
        disk.free = c.free;
        disk.freeWhenSynced = c.freeWhenSynced;
        disk.syncs = 0;
        const Status status = embed(mp3);
        EXPECT_EQ(status, c.fits ? Status() : Status::fromCode(kDiskFull));
        EXPECT_EQ(readFile(mp3), c.fits ? embedded : original);
        if (c.unwritten > 0) {
            EXPECT_EQ(disk.syncs, 1);
        }
    }
}

}  // namespace
}  // namespace zaver
