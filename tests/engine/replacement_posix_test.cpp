// The replacement beside the MP3 step by step, with another program acting
// between two of its steps through the platform layer's table of system
// calls: a save just before the exchange and again before its undo, a save
// just before the plain rename where there is no exchange, a write into the
// MP3 while its new version is written, a folder sync that fails right
// after the replacement, a file system that takes a flag and drops it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "id3/picture.h"
#include "id3/reader.h"
#include "platform/system_calls_posix.h"
#include "rewrite/writer.h"
#include "engine_stages.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver {
namespace {

namespace fs = std::filesystem;
using namespace test;

// What the other program does, and where.
struct Hooks {
    std::string mp3;
    // Before the first and the second exchange of names.
    std::function<void()> beforeExchange[2];
    int exchanges = 0;
    bool noExchange = false;
    // Before the look at the path that comes once the exchange is refused.
    std::function<void()> beforeLook;
    bool lookArmed = false;
    std::function<void()> beforeFirstWrite;
    bool failFolderSync = false;
    int flagDropped = 0;
} hooks;

int exchangeHook(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
        if (hooks.noExchange) {
            hooks.lookArmed = true;
            errno = EINVAL;
            return -1;
        }
        const int n = hooks.exchanges++;
        if (n < 2 && hooks.beforeExchange[n]) hooks.beforeExchange[n]();
    }
    return kSystemsOwnCalls.renameat2(fromFolder, from, toFolder, to, flags);
}

int lookHook(const char* path, struct stat* status) {
    if (hooks.lookArmed && hooks.beforeLook && hooks.mp3 == path) {
        const auto action = std::move(hooks.beforeLook);
        hooks.beforeLook = nullptr;
        action();
    }
    return kSystemsOwnCalls.lstat(path, status);
}

ssize_t writeHook(int fd, const void* buffer, std::size_t count) {
    if (hooks.beforeFirstWrite) {
        const auto action = std::move(hooks.beforeFirstWrite);
        hooks.beforeFirstWrite = nullptr;
        action();
    }
    return kSystemsOwnCalls.write(fd, buffer, count);
}

int syncHook(int fd) {
    struct stat st {};
    if (hooks.failFolderSync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        hooks.failFolderSync = false;
        errno = EIO;
        return -1;
    }
    return kSystemsOwnCalls.fsync(fd);
}

int flagsHook(int fd, unsigned long request, int* flags) {
    if (request == FS_IOC_SETFLAGS && hooks.flagDropped != 0) {
        int kept = *flags & ~hooks.flagDropped;
        return kSystemsOwnCalls.ioctlFlags(fd, request, &kept);
    }
    return kSystemsOwnCalls.ioctlFlags(fd, request, flags);
}

// A FUSE driver that has no chmod at all: ENOSYS even for a mode the file
// already has.
int noChmod(int, mode_t) {
    errno = ENOSYS;
    return -1;
}

class ReplacementSteps : public ::testing::Test {
protected:
    void SetUp() override {
        hooks = Hooks{};
        hooks.mp3 = mp3_;
        systemCalls.renameat2 = exchangeHook;
        systemCalls.lstat = lookHook;
        systemCalls.write = writeHook;
        systemCalls.fsync = syncHook;
        systemCalls.ioctlFlags = flagsHook;
        writeFile(mp3_, original_);
    }
    void TearDown() override {
        systemCalls = kSystemsOwnCalls;
        hooks = Hooks{};
    }

    // The engine's stages, as the export runs them.
    Status embed() {
        ::testing::internal::CaptureStderr();
        rewrite::ReadSnapshot seen;
        std::unique_ptr<id3::Tag> tag;
        readForWriting(mp3_.c_str(), seen, tag);
        ::testing::internal::GetCapturedStderr();
        if (!tag) tag = id3::newTag();
        if (!id3::setCoverPicture(picture_.c_str(), *tag)) return Cause::invalidArgument;
        return rewrite::writeTag(mp3_.c_str(), id3::RenderedTag(*tag), seen);
    }

    // Another program's save: a new file renamed over the MP3.
    std::function<void()> saves(const ByteVector& bytes) {
        return [this, bytes] {
            const std::string next = dir_.write("song.mp3.saving", bytes);
            fs::rename(next, mp3_);
        };
    }

    std::vector<std::string> names() const { return entriesOf(dir_.path()); }

    TempDir dir_;
    const std::string mp3_ = dir_.file("song.mp3");
    const std::string picture_ = dir_.write("cover.jpg", patternBytes(4000, 9));
    const ByteVector original_ = concat({tag(3, frame23("TIT2", bytes("\x00Song")), 100), fakeAudio(40000)});
    const ByteVector first_ = concat({tag(3, frame23("TIT2", bytes("\x00" "First save")), 50), fakeAudio(30000)});
    const ByteVector second_ = concat({tag(3, frame23("TIT2", bytes("\x00" "Second save")), 50), fakeAudio(20000)});
};

// An exchange that brings out another program's save is undone, and a save
// the program made again in between stands at the path in the end: every
// save of the other program's survives, the newest at the path, and only
// the call's own files go. The call answers that the file changed.
TEST_F(ReplacementSteps, AnExchangeOverAnotherSaveIsUndoneKeepingEverySave) {
    struct Case {
        const char* name;
        bool savesAgain;
    };
    for (const Case c : {Case{"one save before the exchange", false}, Case{"and one before its undo", true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        hooks.beforeExchange[0] = saves(first_);
        if (c.savesAgain) hooks.beforeExchange[1] = saves(second_);
        EXPECT_EQ(embed(), Status(Cause::changed));
        EXPECT_EQ(readFile(mp3_), c.savesAgain ? second_ : first_);
        // The first save, superseded by the second, is not the call's to remove.
        std::size_t kept = 0;
        for (const std::string& name : names()) {
            if (name != "song.mp3" && name != "cover.jpg") {
                ++kept;
                EXPECT_EQ(readFile(dir_.file(name)), first_) << name;
            }
        }
        EXPECT_EQ(kept, c.savesAgain ? 1u : 0u) << testing::PrintToString(names());
        for (const std::string& name : names()) {
            if (name != "cover.jpg") fs::remove(dir_.path() / name);
        }
        TearDown();
    }
}

// Without an exchange, the path is looked at just before the plain rename:
// a save that came before the look stands.
TEST_F(ReplacementSteps, WithoutAnExchangeASaveJustBeforeTheRenameStands) {
    hooks.noExchange = true;
    hooks.beforeLook = saves(first_);
    EXPECT_EQ(embed(), Status(Cause::changed));
    EXPECT_EQ(readFile(mp3_), first_);
    EXPECT_EQ(names().size(), 2u) << testing::PrintToString(names());
}

// A tagger that writes into the MP3 itself (without asking for our lock)
// while the new version is written: the look at the content before the
// replacement sees it, and its write stays.
TEST_F(ReplacementSteps, AWriteIntoTheMp3DuringTheCopyStays) {
    ByteVector written = original_;
    const std::size_t at = 10 + 10 + 1;  // the title's text
    written[at] = 'Z';
    hooks.beforeFirstWrite = [&] {
        const int fd = ::open(mp3_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &written[at], 1, static_cast<off_t>(at)), 1);
        ::close(fd);
    };
    EXPECT_EQ(embed(), Status(Cause::changed));
    EXPECT_EQ(readFile(mp3_), written);
    EXPECT_EQ(names().size(), 2u) << testing::PrintToString(names());
}

// The folder synced right after the replacement, with an exchange and
// without: a failing sync is reported, and the old song put back.
TEST_F(ReplacementSteps, AFailingFolderSyncAfterTheReplacementPutsTheOldSongBack) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "by exchange" : "by rename");
        SetUp();
        hooks.noExchange = !exchange;
        hooks.failFolderSync = true;
        EXPECT_EQ(embed(), Status::fromCode(EIO));
        EXPECT_FALSE(hooks.failFolderSync) << "no folder was synced";
        EXPECT_EQ(readFile(mp3_), original_);
        EXPECT_EQ(names().size(), 2u) << testing::PrintToString(names());
        TearDown();
    }
}

// A file system that takes a flag and keeps the new file without it: the
// flags are compared once set, and the song is rewritten in place instead,
// its flag kept.
TEST_F(ReplacementSteps, AFlagTheNewFileDidNotKeepSendsTheRewriteInPlace) {
    const int fd = ::open(mp3_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here";
    flags |= FS_NODUMP_FL;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!set) GTEST_SKIP() << "no-dump cannot be set here";
    struct stat before {};
    ASSERT_EQ(::stat(mp3_.c_str(), &before), 0);
    hooks.flagDropped = FS_NODUMP_FL;
    EXPECT_TRUE(embed().ok());
    struct stat after {};
    ASSERT_EQ(::stat(mp3_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by a file without the flag";
    const int again = ::open(mp3_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::ioctl(again, FS_IOC_GETFLAGS, &flags), 0);
    ::close(again);
    EXPECT_NE(flags & FS_NODUMP_FL, 0);
}

// What the new file already has is not asked for: where the file system
// answers ENOSYS to any chmod, a song whose mode the new file was made with
// is still replaced beside.
TEST_F(ReplacementSteps, AModeTheNewFileHasIsNotAskedFor) {
    ASSERT_EQ(::chmod(mp3_.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(::stat(mp3_.c_str(), &before), 0);
    systemCalls.fchmod = noChmod;
    EXPECT_TRUE(embed().ok());
    struct stat after {};
    ASSERT_EQ(::stat(mp3_.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace zaver
