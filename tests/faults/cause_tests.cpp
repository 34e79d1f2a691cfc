// After false, errno says why, as the host reads it right after the call:
// one row per cause of the library's table, each with the MP3 byte for byte
// as it was. What the call does afterwards (the restore, closing, removing
// the temporary file, the reader's message) never replaces the first cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "ZaVerEr3EzoRavad.h"
#include "allocation_probe.h"
#include "fault_shim.h"
#include "fault_support.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

// Never a value the library sets: a call that leaves errno alone shows.
constexpr int kUntouched = 1234;

struct Answer {
    bool result = true;
    int error = 0;
};

Answer call(const char* mp3, const char* picture) {
    errno = kUntouched;
    const bool result = setMp3CoverArt(mp3, picture);
    const int error = errno;
    return {result, error};
}

Answer call(const std::string& mp3, const std::string& picture) { return call(mp3.c_str(), picture.c_str()); }

std::string errorName(int error) {
    return std::to_string(error) + " (" + (error == kUntouched ? "untouched" : std::strerror(error)) + ")";
}

class Causes;

struct CauseCase {
    const char* name;
    int error;
    // Makes the cause and calls; none, with `skipped` set, where the cause
    // cannot be made here.
    std::function<std::optional<Answer>(Causes&)> run;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class Causes : public ::testing::TestWithParam<CauseCase> {
public:
    std::string mp3;
    std::string picture;
    test::ByteVector original = taggedMp3(64 * 1024);
    std::string skipped;

    test::TempDir work;
    test::TempDir temporary;
    std::optional<test::ScopedEnv> tmpdir;
    // Mounted until the row's MP3 has been checked.
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<CopyOnWriteDisk> copyOnWriteDisk;

    // A small disk of `bytes` for the row; none, with `skipped` set, where
    // nothing can be mounted.
    SmallDisk* mountSmallDisk(std::uint64_t bytes) {
        disk = std::make_unique<SmallDisk>(work.path(), bytes);
        if (disk->mounted()) return disk.get();
        skipped = disk->why();
        return nullptr;
    }

    void useTemporaryDirectory(const fs::path& dir) { tmpdir.emplace("TMPDIR", dir.string()); }

protected:
    void SetUp() override {
        zaverFaultReset();
        useTemporaryDirectory(temporary.path());
        mp3 = work.write("song.mp3", original);
        picture = work.write("cover.jpg", patternBytes(3000));
    }
    void TearDown() override { zaverFaultReset(); }
};

TEST_P(Causes, FalseWithTheCodeAndTheMp3AsItWas) {
    ::testing::internal::CaptureStderr();
    const std::optional<Answer> answer = GetParam().run(*this);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    if (!answer) GTEST_SKIP() << skipped;
    EXPECT_FALSE(answer->result);
    EXPECT_EQ(errorName(answer->error), errorName(GetParam().error)) << messages;
    if (!mp3.empty()) {
        EXPECT_EQ(readFile(mp3), original);
    }
    EXPECT_TRUE(entriesOf(temporary.path()).empty());
}

std::optional<Answer> onSmallDisk(Causes& t, bool forTheMp3) {
    SmallDisk* disk = t.mountSmallDisk(forTheMp3 ? 1024 * 1024 : 256 * 1024);
    if (disk == nullptr) return std::nullopt;
    if (forTheMp3) {
        // The new file (about 1.1 MiB) cannot fit where the old one is.
        t.mp3 = disk->file("song.mp3");
        test::writeFile(t.mp3, t.original);
        t.picture = t.work.write("big.jpg", patternBytes(1100 * 1024));
    } else {
        t.useTemporaryDirectory(disk->path());
        t.original = taggedMp3(600 * 1024);
        test::writeFile(t.mp3, t.original);
        test::secondName(t.mp3);  // the in-place rewrite, through the temporary file
    }
    return call(t.mp3, t.picture);
}

// A picture given as the MP3 (the host swapped the two arguments): the song
// is given as the picture.
std::optional<Answer> pictureAsTheMp3(Causes& t, const test::ByteVector& picture) {
    const std::string song = t.mp3;
    t.original = test::concat({picture, patternBytes(500)});
    t.mp3 = t.work.write("front.img", t.original);
    return call(t.mp3, song);
}

const CauseCase kCauses[] = {
    {"MissingMp3", ENOENT, [](Causes& t) { return call(t.work.file("missing.mp3"), t.picture); }},
    {"Mp3InAMissingFolder", ENOENT, [](Causes& t) { return call(t.work.file("missing/song.mp3"), t.picture); }},
    {"Mp3BehindAPlainFile", ENOTDIR, [](Causes& t) { return call(t.mp3 + "/song.mp3", t.picture); }},
    {"MissingPicture", ENOENT, [](Causes& t) { return call(t.mp3, t.work.file("missing.jpg")); }},
    {"NullMp3", EINVAL, [](Causes& t) { return call(nullptr, t.picture.c_str()); }},
    {"NullPicture", EINVAL, [](Causes& t) { return call(t.mp3.c_str(), nullptr); }},
    {"EmptyMp3", EINVAL, [](Causes& t) { return call("", t.picture); }},
    {"EmptyPicture", EINVAL, [](Causes& t) { return call(t.mp3, ""); }},
    {"ReadOnlyMp3ForAnUnprivilegedCaller", EACCES,
     [](Causes& t) -> std::optional<Answer> {
         fs::permissions(t.mp3, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         if (!runningAsRoot()) return call(t.mp3, t.picture);
         openUp(t.work.path());
         openUp(t.temporary.path(), true);
         const std::optional<int> error = runAsNobodyForCode([&] {
             const Answer answer = call(t.mp3, t.picture);
             return answer.result ? 254 : answer.error;
         });
         if (!error) {
             t.skipped = "cannot run a child process as the user nobody";
             return std::nullopt;
         }
         return Answer{*error == 254, *error};
     }},
    {"Mp3OnAReadOnlyDisk", EROFS,
     [](Causes& t) -> std::optional<Answer> {
         // Root writes any file whatever its mode; only a read-only mount stops it.
         SmallDisk* disk = t.mountSmallDisk(1024 * 1024);
         if (disk == nullptr) return std::nullopt;
         t.mp3 = disk->file("song.mp3");
         test::writeFile(t.mp3, t.original);
         if (::mount(nullptr, disk->path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
             t.skipped = "cannot make the small disk read-only";
             return std::nullopt;
         }
         return call(t.mp3, t.picture);
     }},
    {"AnotherCallRewritingTheMp3", EAGAIN,
     [](Causes& t) {
         // The lock that another call holds for its rewrite.
         const int fd = ::open(t.mp3.c_str(), O_RDWR | O_CLOEXEC);
         struct flock whole {};
         whole.l_type = F_WRLCK;
         whole.l_whence = SEEK_SET;
         EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
         const Answer answer = call(t.mp3, t.picture);
         ::close(fd);
         return answer;
     }},
    {"Mp3ReplacedAfterItsTagWasRead", EAGAIN,
     [](Causes& t) {
         // A tagger saves a new version by renaming it over the MP3 just
         // before the call opens it for update (after the probe and the
         // tag's read): the new version is left alone.
         struct Rename {
             std::string from;
             std::string to;
         };
         Rename rename{t.work.file("next.mp3"), t.mp3};
         t.original = taggedMp3(64 * 1024, 7);
         test::writeFile(rename.from, t.original);
         zaverFaultBeforeOpen(
             t.mp3.c_str(), 3,
             [](void* context) {
                 const auto* r = static_cast<const Rename*>(context);
                 fs::rename(r->from, r->to);
             },
             &rename);
         const Answer answer = call(t.mp3, t.picture);
         zaverFaultReset();
         return answer;
     }},
    // A song is never tagged into a picture, nor into itself.
    {"PngAsTheMp3", EINVAL,
     [](Causes& t) { return pictureAsTheMp3(t, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}); }},
    {"JpegAsTheMp3", EINVAL, [](Causes& t) { return pictureAsTheMp3(t, {0xFF, 0xD8, 0xFF, 0xE0}); }},
    {"Gif87aAsTheMp3", EINVAL, [](Causes& t) { return pictureAsTheMp3(t, test::bytes("GIF87a")); }},
    {"Gif89aAsTheMp3", EINVAL, [](Causes& t) { return pictureAsTheMp3(t, test::bytes("GIF89a")); }},
    {"WebpAsTheMp3", EINVAL,
     [](Causes& t) { return pictureAsTheMp3(t, test::bytes("RIFF\x24\x00\x00\x00WEBPVP8 ")); }},
    {"SymbolicLinkToAPictureAsTheMp3", EINVAL,
     [](Causes& t) {
         const std::string song = t.mp3;
         t.original = test::concat({{0xFF, 0xD8, 0xFF, 0xE1}, patternBytes(500)});
         const std::string picture = t.work.write("front.jpg", t.original);
         t.mp3 = t.work.file("song-link.mp3");
         fs::create_symlink(picture, t.mp3);
         return call(t.mp3, song);
     }},
    {"SamePathTwice", EINVAL, [](Causes& t) { return call(t.mp3, t.mp3); }},
    {"TheMp3ByASecondSpellingAsThePicture", EINVAL,
     [](Causes& t) { return call(t.mp3, (t.work.path() / "." / "song.mp3").string()); }},
    {"SymbolicLinkToTheMp3AsThePicture", EINVAL,
     [](Causes& t) {
         const std::string link = t.work.file("cover-link.jpg");
         fs::create_symlink(t.mp3, link);
         return call(t.mp3, link);
     }},
    {"HardLinkToTheMp3AsThePicture", EINVAL,
     [](Causes& t) {
         const std::string link = t.work.file("cover-hard.jpg");
         fs::create_hard_link(t.mp3, link);
         return call(t.mp3, link);
     }},
    {"FolderAsMp3", EISDIR, [](Causes& t) { return call(t.work.path().string(), t.picture); }},
    {"FolderAsPicture", EISDIR, [](Causes& t) { return call(t.mp3, t.work.path().string()); }},
    {"FifoAsMp3", ESPIPE, [](Causes& t) { return call(test::makeNonRegularFiles(t.work).fifo, t.picture); }},
    {"DeviceAsPicture", ENODEV, [](Causes& t) { return call(t.mp3, "/dev/null"); }},
    {"FullDiskForTheMp3", ENOSPC, [](Causes& t) { return onSmallDisk(t, true); }},
    {"FullTemporaryDisk", ENOSPC, [](Causes& t) { return onSmallDisk(t, false); }},
    {"CopyOnWriteDiskWithoutRoomForTheRewrite", ENOSPC,
     [](Causes& t) -> std::optional<Answer> {
         constexpr std::uint64_t kMiB = 1024 * 1024;
         t.copyOnWriteDisk = std::make_unique<CopyOnWriteDisk>(t.work.path(), 128 * kMiB);
         if (!t.copyOnWriteDisk->mounted()) {
             t.skipped = t.copyOnWriteDisk->why();
             return std::nullopt;
         }
         t.mp3 = t.copyOnWriteDisk->file("song.mp3");
         t.original = taggedMp3(4 * kMiB);
         test::writeFile(t.mp3, t.original);
         t.copyOnWriteDisk->leaveFree(kMiB / 2);
         return call(t.mp3, t.picture);
     }},
    {"MissingTemporaryFolder", ENOENT,
     [](Causes& t) {
         test::secondName(t.mp3);
         t.useTemporaryDirectory(t.work.path() / "missing");
         return call(t.mp3, t.picture);
     }},
    {"TemporaryFolderIsAPlainFile", ENOTDIR,
     [](Causes& t) {
         test::secondName(t.mp3);
         t.useTemporaryDirectory(t.work.write("plain-file", {1, 2, 3}));
         return call(t.mp3, t.picture);
     }},
    {"NoMemoryForTheTag", ENOMEM,
     [](Causes& t) {
         // The reader's message comes after the cause is taken.
         using namespace test;
         t.original = concat({tag(3, frame23("TIT2", bytes("\x00Song")), 200 * 1024), fakeAudio(3000)});
         writeFile(t.mp3, t.original);
         failAllocationsFrom(100 * 1024);
         const Answer answer = call(t.mp3, t.picture);
         failAllocationsFrom(0);
         return answer;
     }},
    {"Mp3HeldWhenItsTagIsRead", EACCES,
     [](Causes& t) {
         // As above: "Error opening file" comes after the cause is taken.
         zaverFaultRefuseReadOpen(1, EACCES);
         return call(t.mp3, t.picture);
     }},
    {"FailedRead", ENXIO,
     [](Causes& t) {
         zaverFaultArm(ZAVER_FAULT_READ, 1, ENXIO);
         return call(t.mp3, t.picture);
     }},
    {"FailedWrite", EDQUOT,
     [](Causes& t) {
         // Beside the MP3, a quota's refusal hands the rewrite to the
         // in-place path; there it is the answer.
         test::secondName(t.mp3);
         zaverFaultArm(ZAVER_FAULT_WRITE, 1, EDQUOT);
         return call(t.mp3, t.picture);
     }},
    {"PictureOfTwoGiB", EFBIG,
     [](Causes& t) {
         test::makeSparseFile(t.picture, std::uint64_t{1} << 31);
         return call(t.mp3, t.picture);
     }},
    {"PictureBeyondATagsSizeField", EFBIG,
     [](Causes& t) {
         test::makeSparseFile(t.picture, std::uint64_t{1} << 28);
         return call(t.mp3, t.picture);
     }},
    {"PictureThatEndsEarly", EIO,
     [](Causes& t) {
         zaverFaultTargetPath(t.picture.c_str(), ZAVER_FAULT_PATH_SHRINK);
         return call(t.mp3, t.picture);
     }},
    {"PictureThatGrowsWhileItIsRead", EAGAIN,
     [](Causes& t) {
         zaverFaultTargetPath(t.picture.c_str(), ZAVER_FAULT_PATH_GROW);
         return call(t.mp3, t.picture);
     }},
    {"RestoreThatMeetsASecondError", EACCES,
     [](Causes& t) {
         // The copy back is refused in the audio (EACCES); the restore then
         // cannot give the MP3 its old length back (EPERM), and is refused
         // in the same range again. The host reads the first.
         const test::ByteVector embedded = embeddedMp3(t.original, readFile(t.picture));
         const std::uint64_t from = embedded.size() - 1000;
         test::secondName(t.mp3);
         zaverFaultRefuseWritesInRange(t.mp3.c_str(), static_cast<long long>(from),
                                       static_cast<long long>(from + 10), EACCES);
         zaverFaultArm(ZAVER_FAULT_TRUNCATE, 1, EPERM);
         const Answer answer = call(t.mp3, t.picture);
         const bool truncateFailed = zaverFaultFired(ZAVER_FAULT_TRUNCATE) != 0;
         zaverFaultReset();
         EXPECT_TRUE(truncateFailed) << "the restore met no second error";
         // The length could not be given back: the bytes are as they were,
         // the file is longer.
         test::ByteVector now = readFile(t.mp3);
         EXPECT_GE(now.size(), t.original.size());
         now.resize(std::min(now.size(), t.original.size()));
         EXPECT_EQ(now, t.original);
         t.mp3.clear();
         return answer;
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, Causes, ::testing::ValuesIn(kCauses),
                         [](const auto& test) { return std::string(test.param.name); });

// After true errno is as the caller left it, as POSIX functions leave it,
// even when the call met a refused kernel copy or a false call came before.
TEST(CausesAfterSuccess, ErrnoIsAsTheCallerLeftIt) {
    test::TempDir work;
    const std::string mp3 = work.write("song.mp3", taggedMp3(64 * 1024));
    const std::string picture = work.write("cover.jpg", patternBytes(3000));
    zaverFaultReset();
    zaverFaultRefuseKernelCopy(EXDEV);
    EXPECT_FALSE(call(work.file("missing.mp3"), picture).result);
    const Answer answer = call(mp3, picture);
    zaverFaultReset();
    EXPECT_TRUE(answer.result);
    EXPECT_EQ(errorName(answer.error), errorName(kUntouched));
}

}  // namespace
}  // namespace zaver::faults
