// Which way a whole-file rewrite goes: a new file beside the MP3, put in its
// place (a new identity, nothing else a caller sees changed), or today's
// in-place rewrite wherever that would change something else or the system
// refuses a step on the way. Every row ends in the new song at the path,
// with nothing left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "allocation_probe.h"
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

// Beside the MP3 a call removes only what a killed call of ours left: a
// regular file under a name of the call's kind whose lock nobody holds. A
// user's file under the old fixed name, a name of another form, a live
// call's locked file, a folder or a link by that name all stay, with an
// unnamed new file or a named one.
TEST_F(Fallback, OnlyALeftoverOfAKilledCallIsRemoved) {
    struct Case {
        const char* name;
        const char* entry;
        enum { file, readOnlyFile, lockedFile, folder, link } kind;
        bool removed;
    };
    const Case cases[] = {
        {"a killed call's new file", ".song.mp3.zaver-0123456789abcdef.new", Case::file, true},
        {"a killed call's read-only new file", ".song.mp3.zaver-fedcba9876543210.new", Case::readOnlyFile, true},
        {"a user's file under the old name", ".song.mp3.zaver-new", Case::file, false},
        {"a user's read-only file under the old name", ".song.mp3.zaver-new", Case::readOnlyFile, false},
        {"upper-case digits", ".song.mp3.zaver-0123456789ABCDEF.new", Case::file, false},
        {"another song's", ".other.mp3.zaver-0123456789abcdef.new", Case::file, false},
        {"a live call's, locked", ".song.mp3.zaver-00000000000000aa.new", Case::lockedFile, false},
        {"a folder", ".song.mp3.zaver-00000000000000bb.new", Case::folder, false},
        {"a symbolic link", ".song.mp3.zaver-00000000000000cc.new", Case::link, false},
    };
    const ByteVector leftover = patternBytes(5000, 3);
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", without O_TMPFILE"));
            zaverFaultRefuseTmpfile(unnamed ? 0 : 1);
            const std::string mp3 = work_.write("song.mp3", original_);
            const std::string picture = work_.write("cover.jpg", picture_);
            const std::string entry = work_.file(c.entry);
            int held = -1;
            switch (c.kind) {
                case Case::folder: fs::create_directory(entry); break;
                case Case::link: fs::create_symlink(picture, entry); break;
                default:
                    work_.write(c.entry, leftover);
                    if (c.kind == Case::readOnlyFile) fs::permissions(entry, fs::perms::owner_read);
                    // Another open file holding the lock, as a live call does.
                    if (c.kind == Case::lockedFile) {
                        held = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
                        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
                    }
            }
            expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, c.removed ? 2 : 3);
            if (held >= 0) ::close(held);
            EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
            if (!c.removed && fs::is_regular_file(fs::symlink_status(entry))) {
                EXPECT_EQ(readFile(entry), leftover);
            }
            fs::remove(entry);
            fs::remove(mp3);
            fs::remove(picture);
            if (HasFailure()) return;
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


int fileFlags(const std::string& path) {
    int flags = -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

bool setFileFlags(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return set;
}

// What the kernel takes away from a file that is written (set-id bits, a
// file capability) and the flags chattr sets: each goes with the song to
// its new file, and a song rewritten in place (it has a second name) gets
// its set-id bits back. The set-id rows are the owner's own call, not
// root's.
TEST_F(Fallback, SetIdBitsACapabilityAndFlagsAreKept) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root for another user's files and a capability";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    openUp(work_.path(), true);
    openUp(temporary_.path(), true);
    // security.capability, revision 2, effective: cap_net_bind_service.
    const unsigned char capability[] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    constexpr int kChattrSut = FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL | FS_SYNC_FL;
    struct Case {
        const char* name;
        Way way;
        bool asOwner;  // the user nobody's call on its own song
        std::function<std::string(const std::string& mp3)> give;  // why it cannot here, or ""
        std::function<void(const std::string& mp3)> check;
    };
    const auto modeIs = [](mode_t mode) {
        return [mode](const std::string& mp3) {
            struct stat st {};
            ASSERT_EQ(::stat(mp3.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
        };
    };
    const auto ownMode = [&](mode_t mode) {
        return [&, mode](const std::string& mp3) -> std::string {
            if (::chown(mp3.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || ::chmod(mp3.c_str(), mode) != 0) {
                return std::strerror(errno);
            }
            return "";
        };
    };
    const Case cases[] = {
        {"setuid, the owner calling", Way::Beside, true, ownMode(04755), modeIs(04755)},
        {"setgid with group exec, the owner calling", Way::Beside, true, ownMode(02750), modeIs(02750)},
        {"setuid and setgid in place, the owner calling", Way::InPlace, true, ownMode(06750), modeIs(06750)},
        {"a file capability", Way::Beside, false,
         [&](const std::string& mp3) -> std::string {
             return ::setxattr(mp3.c_str(), "security.capability", capability, sizeof capability, 0) == 0
                        ? ""
                        : std::strerror(errno);
         },
         [&](const std::string& mp3) {
             unsigned char kept[sizeof capability + 8] = {};
             ASSERT_EQ(::getxattr(mp3.c_str(), "security.capability", kept, sizeof kept),
                       static_cast<ssize_t>(sizeof capability));
             EXPECT_EQ(std::memcmp(kept, capability, sizeof capability), 0);
         }},
        {"chattr s, u, t and S", Way::Beside, false,
         [&](const std::string& mp3) -> std::string {
             const int flags = fileFlags(mp3);
             return flags >= 0 && setFileFlags(mp3, flags | kChattrSut) ? "" : "no such flags here";
         },
         [&](const std::string& mp3) { EXPECT_EQ(fileFlags(mp3) & kChattrSut, kChattrSut); }},
    };
    const std::string picture = work_.write("cover.jpg", picture_);
    ::chmod(picture.c_str(), 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = work_.write("song.mp3", original_);
        if (const std::string why = c.give(mp3); !why.empty()) {
            std::printf("skipped: %s: %s\n", c.name, why.c_str());
            fs::remove(mp3);
            continue;
        }
        const std::string second = c.way == Way::InPlace ? test::secondName(mp3) : "";
        const auto call = [&, mp3] {
            if (!c.asOwner) return embed(mp3, picture);
            return runAsNobody([&] { return embed(mp3, picture); }).value_or(0) == 1;
        };
        expectWay(mp3, picture, c.way, call, c.way == Way::InPlace ? 3 : 2);
        c.check(mp3);
        fs::remove(mp3);
        if (!second.empty()) fs::remove(second);
        if (HasFailure()) return;
    }
}

// In a folder where names can be added and none removed (chattr +a), no
// new file goes beside the song: it could never go again. The song is
// rewritten in place, and the folder holds what it held.
TEST_F(Fallback, AnAppendOnlyFolderKeepsNothingBeside) {
    const fs::path folder = work_.path() / "append-only";
    fs::create_directory(folder);
    const std::string mp3 = test::utf8Path(folder / "song.mp3");
    test::writeFile(mp3, original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    const int flags = fileFlags(folder.string());
    if (flags < 0 || !setFileFlags(folder.string(), flags | FS_APPEND_FL)) {
        GTEST_SKIP() << "chattr +a needs root and a file system with flags";
    }
    // Removable again at the end, whatever failed.
    const std::shared_ptr<void> removable(nullptr, [&](void*) { setFileFlags(folder.string(), flags); });
    for (const char* round : {"first embed", "again"}) {
        SCOPED_TRACE(round);
        expectWay(mp3, picture, Way::InPlace, [&] { return embed(mp3, picture); }, 1);
    }
}

// A folder watcher that replays events in order and skips dot-files (a
// music library, a sync client) must find the song there at the end: the
// last event for its name says it is (moved there, or closed after writing),
// not that it went.
TEST_F(Fallback, AFolderWatcherSeesTheSongThereLast) {
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", picture_);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, work_.path().c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    // The events for the song's name since the last look, and the last one.
    const auto eventsForTheSong = [watch](std::uint32_t& last) {
        std::string events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::strcmp(event->name, "song.mp3") == 0) {
                    last = event->mask;
                    events += std::to_string(event->mask) + " ";
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    };
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "by exchange" : "without an exchange");
        test::writeFile(mp3, original_);
        std::uint32_t last = 0;
        eventsForTheSong(last);
        last = 0;
        zaverFaultRefuseExchange(exchange ? 0 : EINVAL);
        expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
        const std::string events = eventsForTheSong(last);
        EXPECT_NE(last & (IN_MOVED_TO | IN_CLOSE_WRITE), 0u) << "events for song.mp3: " << events;
    }
    zaverFaultRefuseExchange(0);
    ::close(watch);
}

// On XFS an access ACL has a second name for root (trusted.SGI_ACL_FILE)
// that goes when the first is removed. In a folder with a default ACL the
// new file gets one of its own: a root call must neither fail on the alias
// when it takes that away (a song made before the folder had its default)
// nor lose the song's own ACL (one made after).
TEST_F(Fallback, OnXfsAFolderWithADefaultAclKeepsTheSongsAcl) {
    LoopDisk disk(work_.path(), "xfs", 320ull << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path folder = disk.path() / "album";
    fs::create_directory(folder);
    // The owner rw, user 65534 rw, the group r, mask rw, others r.
    const unsigned char acl[] = {
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x06, 0x00,
        0xFE, 0xFF, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x06, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    const std::string before = test::utf8Path(folder / "before.mp3");
    test::writeFile(before, original_);
    ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl, 0), 0) << std::strerror(errno);
    const std::string after = test::utf8Path(folder / "after.mp3");
    test::writeFile(after, original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    for (const std::string& mp3 : {before, after}) {
        SCOPED_TRACE(mp3);
        unsigned char was[128] = {};
        const ssize_t length = ::getxattr(mp3.c_str(), "system.posix_acl_access", was, sizeof was);
        expectWay(mp3, picture, Way::Beside, [&] { return embed(mp3, picture); }, 2);
        unsigned char is[128] = {};
        ASSERT_EQ(::getxattr(mp3.c_str(), "system.posix_acl_access", is, sizeof is), length);
        if (length > 0) {
            EXPECT_EQ(std::memcmp(was, is, static_cast<std::size_t>(length)), 0);
        }
    }
}

// Memory that runs out at any allocation while the new file beside the MP3
// has a name from its creation (no O_TMPFILE here): false, the MP3 as it
// was, and nothing beside it.
TEST_F(Fallback, MemoryRunningOutLeavesNoNamedNewFile) {
    const std::string mp3 = work_.write("song.mp3", original_);
    const std::string picture = work_.write("cover.jpg", picture_);
    zaverFaultRefuseTmpfile(1);
    failNthAllocation(0);
    ASSERT_TRUE(embed(mp3, picture));
    const std::size_t allocations = allocationsSinceArmed();
    for (std::size_t nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
        test::writeFile(mp3, original_);
        ::testing::internal::CaptureStderr();
        failNthAllocation(nth);
        const bool result = embed(mp3, picture);
        failNthAllocation(0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result);
        EXPECT_EQ(readFile(mp3), original_);
        EXPECT_EQ(entriesOf(work_.path()).size(), 2u) << testing::PrintToString(entriesOf(work_.path()));
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace zaver::faults
