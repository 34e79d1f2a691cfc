// Which way a whole-file rewrite goes: a new file beside the MP3, put in its
// place (a new identity, nothing else a caller sees changed), or today's
// in-place rewrite wherever that would change something else or the system
// refuses a step on the way. Every row ends in the new song at the path,
// with nothing left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fault_shim.h"
#include "fault_support.h"
#include "support/files.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

enum class Way { Beside, InPlace };

struct Outcome {
    std::optional<int> result;  // none: the row could not run here
    std::string skipped;
};

class Fallback : public ::testing::Test {
protected:
    void SetUp() override {
        zaverFaultReset();
        tmpdir_.emplace("TMPDIR", temporary_.path().string());
    }
    void TearDown() override { zaverFaultReset(); }

    ino_t inodeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_ino;
    }

    // Embeds into `mp3` (in `folder`) and checks the way it went, the
    // bytes, and that the folder holds only `expected` names afterwards.
    void expectWay(const std::string& mp3, const std::string& picture, Way way, const std::function<bool()>& call,
                   std::size_t entries) {
        const ByteVector original = readFile(mp3);
        const ino_t before = inodeOf(mp3);
        ASSERT_TRUE(call());
        EXPECT_EQ(readFile(mp3), embeddedMp3(original, readFile(picture)));
        if (way == Way::Beside) {
            EXPECT_NE(inodeOf(mp3), before) << "rewritten in place";
        } else {
            EXPECT_EQ(inodeOf(mp3), before) << "replaced";
        }
        EXPECT_EQ(entriesOf(fs::u8path(mp3).parent_path()).size(), entries)
            << "left beside the MP3: " << testing::PrintToString(entriesOf(fs::u8path(mp3).parent_path()));
        EXPECT_TRUE(entriesOf(temporary_.path()).empty());
    }

    test::TempDir work_;
    test::TempDir temporary_;
    std::optional<test::ScopedEnv> tmpdir_;
    ByteVector original_ = taggedMp3(300 * 1024);
    ByteVector picture_ = patternBytes(20 * 1024);
};

TEST_F(Fallback, APlainFileIsReplacedBesideAndKeepsItsMode) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    fs::permissions(mp3, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
    EXPECT_EQ(fs::status(mp3).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Fallback, WithoutOTmpfileTheNamedNewFileIsGoneAfterwards) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    zaverFaultRefuseTmpfile(1);
    expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
}

TEST_F(Fallback, AHardLinkedSongStaysInPlaceWithBothNames) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    const std::string other = test::secondName(mp3);
    expectWay(mp3, picture, Way::InPlace, [&] { return embed(mp3, picture); }, 3);
    EXPECT_EQ(readFile(other), readFile(mp3));
}

// The link is kept, and the song it leads to is rewritten in place.
TEST_F(Fallback, ASymbolicLinkIsKeptAndItsSongRewrittenInPlace) {
    const std::string song = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    const std::string link = work_.file("link.mp3");
    fs::create_symlink(song, link);
    expectWay(link, picture, Way::InPlace, [&] { return embed(link, picture); }, 3);
    EXPECT_TRUE(fs::is_symlink(link));
}

// A file of the user's under the name the new file once had is no leftover
// of ours: the call never removes it, read-only or not, with or without an
// unnamed new file.
TEST_F(Fallback, AUsersFileUnderTheOldHiddenNameStays) {
    const ByteVector users = patternBytes(5000, 9);
    for (const bool readOnly : {false, true}) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(readOnly ? "read-only" : "writable") + (unnamed ? "" : ", without O_TMPFILE"));
            for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove(entry.path());
            const std::string mp3 = work_.write("song.mp3", original_);
            const std::string picture = work_.write("cover.jpg", picture_);
            const std::string theirs = work_.write(".song.mp3.zaver-new", users);
            if (readOnly) fs::permissions(theirs, fs::perms::owner_read | fs::perms::group_read);
            zaverFaultRefuseTmpfile(unnamed ? 0 : 1);
            expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 3);
            zaverFaultReset();
            ASSERT_TRUE(fs::exists(theirs));
            EXPECT_EQ(readFile(theirs), users);
            fs::permissions(theirs, fs::perms::owner_all);
        }
    }
}

void runAction(void* context) { (*static_cast<std::function<void()>*>(context))(); }

// Another program renames the song away (a backup, a move) while the call
// rewrites it: nothing stands at the path any more, so the call ends in
// EAGAIN. Beside the MP3 the renamed song is left as it was.
TEST_F(Fallback, ASongRenamedAwayDuringTheCallEndsInRetry) {
    for (const Way way : {Way::Beside, Way::InPlace}) {
        SCOPED_TRACE(way == Way::Beside ? "beside" : "in place");
        const std::string mp3 = work_.write("song.mp3", original_);
        const std::string picture = work_.write("cover.jpg", picture_);
        const std::string away = work_.file("song.mp3.old");
        if (way == Way::InPlace) test::secondName(mp3);
        std::function<void()> renameAway = [&] { fs::rename(fs::u8path(mp3), fs::u8path(away)); };
        zaverFaultBeforeChange(mp3.c_str(), runAction, &renameAway);
        errno = 0;
        EXPECT_FALSE(embed(mp3, picture));
        EXPECT_EQ(errno, EAGAIN);
        zaverFaultReset();
        EXPECT_FALSE(fs::exists(fs::u8path(mp3)));
        if (way == Way::Beside) {
            EXPECT_EQ(readFile(away), original_);
        }
        EXPECT_FALSE(fs::exists(work_.path() / ".song.mp3.zaver-new"));
        for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove(entry.path());
    }
}

// Refusals on the way: each hands the rewrite to the in-place path with
// nothing of the MP3 changed.
TEST_F(Fallback, ARefusedStepOnTheWayEndsInPlace) {
    struct Case {
        const char* name;
        int family;
        int error;
    };
    const Case cases[] = {
        {"attributes refused", ZAVER_FAULT_ATTRIBUTE, EPERM},
        {"no room for the new file", ZAVER_FAULT_RESERVE, ENOSPC},
        {"a quota on the new file's writes", ZAVER_FAULT_WRITE, EDQUOT},
        {"the link of the new file refused", ZAVER_FAULT_RENAME, EPERM},
        {"the replacement refused", ZAVER_FAULT_RENAME, EBUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = work_.write("song.mp3", original_);
        const std::string picture = work_.write("cover.jpg", picture_);
        // The replacement itself is the second call of its family.
        const long nth = std::strcmp(c.name, "the replacement refused") == 0 ? 2 : 1;
        zaverFaultArm(c.family, nth, c.error);
        expectWay(mp3, picture, Way::InPlace, [&] { return embed(mp3, picture); }, 2);
        EXPECT_TRUE(zaverFaultFired(c.family));
        zaverFaultReset();
    }
}

TEST_F(Fallback, AFullDiskBesideTheMp3EndsInPlace) {
    SmallDisk disk(work_.path(), 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string mp3 = disk.file("song.mp3");
    test::writeFile(mp3, original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    expectWay(mp3, picture, Way::InPlace, [&] { return embed(mp3, picture); }, 1);
}

// A user xattr and an access ACL (system.posix_acl_access: version 2, then
// tag, permissions and id of each entry, little-endian) go with the song.
TEST_F(Fallback, ExtendedAttributesAndAnAclAreKept) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    const char comment[] = "kept";
    if (::setxattr(mp3.c_str(), "user.comment", comment, 4, 0) != 0) {
        GTEST_SKIP() << "no user xattrs here: " << std::strerror(errno);
    }
    const unsigned char acl[] = {
        0x02, 0x00, 0x00, 0x00,                          // version
        0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // the owner: rw
        0x02, 0x00, 0x06, 0x00, 0xFE, 0xFF, 0x00, 0x00,  // user 65534: rw
        0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // the group: r
        0x10, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // mask: rw
        0x20, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // others: r
    };
    const bool withAcl = ::setxattr(mp3.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
    char value[16] = {};
    EXPECT_EQ(::getxattr(mp3.c_str(), "user.comment", value, sizeof value), 4);
    EXPECT_STREQ(value, comment);
    if (withAcl) {
        unsigned char kept[sizeof acl + 8] = {};
        ASSERT_EQ(::getxattr(mp3.c_str(), "system.posix_acl_access", kept, sizeof kept),
                  static_cast<ssize_t>(sizeof acl));
        EXPECT_EQ(std::memcmp(kept, acl, sizeof acl), 0);
    }
}

// A flag that chattr sets goes with the song.
TEST_F(Fallback, AChattrFlagIsKept) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    const auto flagsOf = [](const std::string& path, int& flags) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        return got;
    };
    int flags = 0;
    if (!flagsOf(mp3, flags)) GTEST_SKIP() << "no file flags here";
    flags |= FS_NODUMP_FL;
    const int fd = ::open(mp3.c_str(), O_RDONLY);
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!set) GTEST_SKIP() << "no-dump cannot be set here: " << std::strerror(errno);
    expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
    ASSERT_TRUE(flagsOf(mp3, flags));
    EXPECT_NE(flags & FS_NODUMP_FL, 0);
}

// Root can give the new file another user's ownership; the user nobody
// cannot give it root's, nor make a file in a folder it may not write.
TEST_F(Fallback, OwnersAndFolderPermissions) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to make files of two users";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    openUp(work_.path(), true);
    openUp(temporary_.path(), true);
    const std::string picture = work_.write("cover.jpg", picture_);
    const fs::perms everyone = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    {
        SCOPED_TRACE("another user's song, root calling");
        const std::string mp3 = work_.write("nobodys.mp3", original_);
        ASSERT_EQ(::chown(mp3.c_str(), uid, gid), 0);
        expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
        struct stat st {};
        ASSERT_EQ(::stat(mp3.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        fs::remove(mp3);
    }
    const auto asNobody = [&](const std::string& mp3) {
        return [&picture, mp3] {
            const std::optional<int> result = runAsNobody([&] { return embed(mp3, picture); });
            return result.value_or(0) == 1;
        };
    };
    {
        SCOPED_TRACE("root's song, writable for all, nobody calling");
        const std::string mp3 = work_.write("roots.mp3", original_);
        fs::permissions(mp3, everyone);
        expectWay(mp3, picture, Way::InPlace, asNobody(mp3), 2);
        fs::remove(mp3);
    }
    {
        SCOPED_TRACE("a folder nobody may not write");
        const fs::path folder = work_.path() / "closed";
        fs::create_directory(folder);
        const std::string mp3 = test::utf8Path(folder / "song.mp3");
        test::writeFile(mp3, original_);
        ASSERT_EQ(::chown(mp3.c_str(), uid, gid), 0);
        openUp(folder);
        expectWay(mp3, picture, Way::InPlace, asNobody(mp3), 1);
    }
}

}  // namespace
}  // namespace zaver::faults
