// Every way the file system can let a call down: each ends in false, with the
// MP3 byte for byte as it was and no temporary file left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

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
using test::secondName;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override { zaverFaultReset(); }
    void TearDown() override { zaverFaultReset(); }

    // Points the library's temporary files at `dir` for the rest of the test.
    void useTemporaryDirectory(const fs::path& dir) { tmpdir_.emplace("TMPDIR", dir.string()); }

    void expectNothingLeftIn(const fs::path& dir) {
        EXPECT_TRUE(entriesOf(dir).empty()) << "left behind in " << dir << ": " << entriesOf(dir).front();
    }

    test::TempDir work_;
    test::TempDir temporary_;
    std::optional<test::ScopedEnv> tmpdir_;
};

// Whether the library finds O_TMPFILE or falls back to a named file that it
// removes at once.
class FullTemporaryDisk : public FaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullTemporaryDisk, LeavesMp3AndDiskAsTheyWere) {
    SmallDisk disk(work_.path(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    useTemporaryDirectory(disk.path());
    zaverFaultRefuseTmpfile(GetParam() ? 1 : 0);

    const ByteVector original = taggedMp3(600 * 1024);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", patternBytes(20 * 1024));
    secondName(mp3);

    EXPECT_FALSE(embed(mp3, picture));
    EXPECT_EQ(readFile(mp3), original);
    expectNothingLeftIn(disk.path());
    EXPECT_EQ(disk.bytesUsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TemporaryFile, FullTemporaryDisk, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Named" : "Anonymous"; });

TEST_F(FaultTest, FullDiskWhileMp3GrowsLeavesItWhole) {
    SmallDisk disk(work_.path(), 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    useTemporaryDirectory(temporary_.path());

    // The new file (about 1.1 MiB) cannot fit where the old one (700 KiB) is.
    const ByteVector original = taggedMp3(700 * 1024);
    const std::string mp3 = disk.file("song.mp3");
    test::writeFile(mp3, original);
    const std::string picture = work_.write("cover.jpg", patternBytes(400 * 1024));
    const std::uint64_t usedBefore = disk.bytesUsed();

    EXPECT_FALSE(embed(mp3, picture));
    EXPECT_EQ(readFile(mp3), original);
    EXPECT_EQ(disk.bytesUsed(), usedBefore) << "room reserved for the new file was not given back";
    expectNothingLeftIn(temporary_.path());
}

TEST_F(FaultTest, NoTemporaryFileCanBeMade) {
    const ByteVector original = taggedMp3(64 * 1024);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", patternBytes(1000));
    const std::string notAFolder = work_.write("plain-file", {1, 2, 3});
    secondName(mp3);

    SmallDisk readOnlyDisk(work_.path(), 1024 * 1024, true);
    const fs::path readOnlyFolder = work_.path() / "read-only";
    fs::create_directory(readOnlyFolder);
    fs::permissions(readOnlyFolder, fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        const char* name;
        fs::path dir;
    };
    std::vector<Case> cases = {{"missing folder", work_.path() / "missing"}, {"a plain file", notAFolder}};
    // Root writes into any folder whatever its mode; only a read-only mount stops it.
    if (runningAsRoot()) {
        if (readOnlyDisk.mounted()) cases.push_back({"read-only mount", readOnlyDisk.path()});
    } else {
        cases.push_back({"read-only folder", readOnlyFolder});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool named : {false, true}) {
            zaverFaultRefuseTmpfile(named ? 1 : 0);
            useTemporaryDirectory(c.dir);
            EXPECT_FALSE(embed(mp3, picture));
            EXPECT_EQ(readFile(mp3), original);
        }
    }
}

// Runs as the user nobody, so that file modes count even when the suite runs
// as root; run as anyone else, the caller is unprivileged already.
std::optional<int> embedUnprivileged(const std::string& mp3, const std::string& picture) {
    if (!runningAsRoot()) return embed(mp3, picture) ? 1 : 0;
    return runAsNobody([&] { return embed(mp3, picture); });
}

TEST_F(FaultTest, FileModesOfAnUnprivilegedCaller) {
    openUp(work_.path());
    openUp(temporary_.path(), true);
    useTemporaryDirectory(temporary_.path());
    const ByteVector pictureBytes = patternBytes(3000);
    if (runningAsRoot()) {
        const std::string folder = work_.path().string();
        const std::optional<int> reachable = runAsNobody([&] { return ::access(folder.c_str(), X_OK) == 0; });
        if (!reachable) GTEST_SKIP() << "cannot run a child process as the user nobody";
        if (*reachable == 0) GTEST_SKIP() << "the user nobody cannot reach " << folder;
    }

    struct Case {
        const char* name;
        fs::perms mp3Mode;
        fs::perms pictureMode;
        bool result;
    };
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms everyone = readable | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const Case cases[] = {
        {"read-only MP3", readable, readable, false},
        {"unreadable picture", everyone, fs::perms::none, false},
        // The control: the same caller succeeds when the modes allow it.
        {"writable MP3", everyone, readable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector original = taggedMp3(10000);
        const std::string mp3 = work_.write(std::string(c.name) + ".mp3", original);
        const std::string picture = work_.write(std::string(c.name) + ".jpg", pictureBytes);
        fs::permissions(mp3, c.mp3Mode);
        fs::permissions(picture, c.pictureMode);

        const std::optional<int> result = embedUnprivileged(mp3, picture);
        ASSERT_TRUE(result.has_value()) << "the call could not run as an unprivileged user";
        EXPECT_EQ(*result, c.result ? 1 : 0);
        EXPECT_EQ(readFile(mp3), c.result ? embeddedMp3(original, pictureBytes) : original);
    }
    expectNothingLeftIn(temporary_.path());
}

TEST_F(FaultTest, PictureThatCannotBeReadWhole) {
    useTemporaryDirectory(temporary_.path());
    const ByteVector original = taggedMp3(5000);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", patternBytes(5000));
    fs::create_directory(work_.path() / "folder.jpg");

    struct Case {
        const char* name;
        std::string picture;
        int mode;
    };
    const Case cases[] = {
        {"a folder", work_.file("folder.jpg"), ZAVER_FAULT_PATH_NONE},
        {"deleted after the existence test", picture, ZAVER_FAULT_PATH_VANISH},
        {"shrinks to nothing before the read", picture, ZAVER_FAULT_PATH_SHRINK},
        {"grows while it is read", picture, ZAVER_FAULT_PATH_GROW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zaverFaultTargetPath(c.picture.c_str(), c.mode);
        EXPECT_FALSE(embed(mp3, c.picture));
        zaverFaultTargetPath(nullptr, ZAVER_FAULT_PATH_NONE);
        EXPECT_EQ(readFile(mp3), original);
    }
    expectNothingLeftIn(temporary_.path());
}

// Where the temporary file has a name for a moment (no O_TMPFILE), it is
// gone whichever allocation fails, the small ones that follow its creation
// included.
TEST_F(FaultTest, NamedTemporaryFileGoesWhicheverAllocationFails) {
    useTemporaryDirectory(temporary_.path());
    zaverFaultRefuseTmpfile(1);
    const ByteVector original = taggedMp3(64 * 1024);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", patternBytes(3000));
    failNthAllocation(0);
    ASSERT_TRUE(embed(mp3, picture));
    const std::size_t allocations = allocationsSinceArmed();
    for (std::size_t nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
        test::writeFile(mp3, original);
        ::testing::internal::CaptureStderr();
        failNthAllocation(nth);
        const bool result = embed(mp3, picture);
        failNthAllocation(0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result);
        EXPECT_EQ(readFile(mp3), original);
        expectNothingLeftIn(temporary_.path());
        if (HasFailure()) return;
    }
}

// Where the kernel cannot copy between the two files, the copy goes through
// the library's own buffer and the result is the same.
TEST_F(FaultTest, CopyBackWithoutKernelCopies) {
    const ByteVector original = taggedMp3(900 * 1024);
    const ByteVector pictureBytes = patternBytes(30 * 1024);
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);

    SmallDisk otherDisk(work_.path(), 8 * 1024 * 1024);
    if (otherDisk.mounted()) {
        SCOPED_TRACE("temporary file on another file system");
        useTemporaryDirectory(otherDisk.path());
        test::writeFile(mp3, original);
        EXPECT_TRUE(embed(mp3, picture));
        EXPECT_EQ(readFile(mp3), embeddedMp3(original, pictureBytes));
        expectNothingLeftIn(otherDisk.path());
    }
    useTemporaryDirectory(temporary_.path());
    for (const int error : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE("kernel copies refused with errno " + std::to_string(error));
        zaverFaultRefuseKernelCopy(error);
        test::writeFile(mp3, original);
        EXPECT_TRUE(embed(mp3, picture));
        EXPECT_EQ(readFile(mp3), embeddedMp3(original, pictureBytes));
        expectNothingLeftIn(temporary_.path());
    }
}

// Only a regular file is read or written. A FIFO has no length and cannot be
// read from its start again, a device may block or never end: each is
// refused at once, as the MP3 and as the picture, without waiting for
// something to open a FIFO's other end.
TEST_F(FaultTest, PictureOrMp3ThatIsNoRegularFile) {
    useTemporaryDirectory(temporary_.path());
    const ByteVector original = taggedMp3(5000);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string cover = work_.write("cover.png", patternBytes(300));
    const test::NonRegularFiles made = test::makeNonRegularFiles(work_);

    // The platform layer's errno for each: platform_posix_test.cpp.
    const std::string cases[] = {made.fifo, made.socket, made.folder, "/dev/null", "/dev/zero", "/dev/tty"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        if (!fs::exists(path)) continue;
        EXPECT_FALSE(embed(mp3, path));
        EXPECT_EQ(readFile(mp3), original);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(embed(path, cover));
        EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error opening file: ", 0), 0u);
    }
    expectNothingLeftIn(temporary_.path());
}

// Another program holding the MP3 for a moment when the call starts: the
// tag cannot be read, so nothing may be written, even if the hold is gone by
// the time the MP3 is opened for update.
TEST_F(FaultTest, Mp3ThatCannotBeOpenedForReading) {
    useTemporaryDirectory(temporary_.path());
    const std::string picture = work_.write("cover.jpg", patternBytes(3000));
    struct Case {
        const char* name;
        ByteVector mp3;
        long refusedOpen;
    };
    const Case cases[] = {
        {"header probe of a tagged MP3", taggedMp3(5000), 1},
        {"second open for the whole tag", taggedMp3(5000), 2},
        {"header probe of an untagged MP3", test::fakeAudio(5000), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = work_.write("song.mp3", c.mp3);
        zaverFaultRefuseReadOpen(c.refusedOpen, EACCES);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(embed(mp3, picture));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error opening file: " + std::string(std::strerror(EACCES)) + "\n");
        zaverFaultReset();
        EXPECT_EQ(readFile(mp3), c.mp3);
    }
    expectNothingLeftIn(temporary_.path());
}

struct RangeCase {
    Layout layout;
    bool kernelCopy;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << layoutName(c.layout) << (c.kernelCopy ? ", kernel copies" : ", no kernel copies");
}

// Another program's byte-range lock, a quota, a bad spot on the medium: the
// writes into one range of the MP3 are refused while all others go in. The
// writes before the refusal are undone and the length given back.
class RefusedRange : public FaultTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RefusedRange, EveryRangeEndsInFalseWithTheMp3AsItWas) {
    useTemporaryDirectory(temporary_.path());
    // Several copy blocks of audio, and a tag written in more than one piece,
    // so that some writes go in before the refusal.
    const auto [original, pictureBytes] = layoutFixture(GetParam().layout, 2 * 1024 * 1024 + 333, 600 * 1024);
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    if (!GetParam().kernelCopy) zaverFaultRefuseKernelCopy(EXDEV);

    // The refused range is in the MP3 itself: a rewrite that overwrites it.
    test::writeFile(mp3, original);
    secondName(mp3);
    ASSERT_TRUE(embed(mp3, picture));
    const ByteVector embedded = readFile(mp3);
    for (const auto& range : rangesWrittenBy(original, embedded)) {
        SCOPED_TRACE(describe(range));
        test::writeFile(mp3, original);
        zaverFaultRefuseWritesInRange(mp3.c_str(), static_cast<long long>(range.from),
                                      static_cast<long long>(range.to), EACCES);
        const bool result = embed(mp3, picture);
        const long refusals = zaverFaultRangeRefusals();
        zaverFaultRefuseWritesInRange(nullptr, 0, 0, 0);
        EXPECT_GT(refusals, 0);
        EXPECT_FALSE(result);
        EXPECT_EQ(readFile(mp3), original);
        expectNothingLeftIn(temporary_.path());
        if (HasFailure()) return;
    }
}

std::vector<RangeCase> rangeCases() {
    std::vector<RangeCase> cases;
    for (Layout layout : kEveryLayout) {
        for (const bool kernelCopy : {true, false}) cases.push_back({layout, kernelCopy});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writes, RefusedRange, ::testing::ValuesIn(rangeCases()), [](const auto& test) {
    return layoutName(test.param.layout) + (test.param.kernelCopy ? "" : "WithoutKernelCopies");
});

// When the disk gives up for good during the copy back, the old content
// cannot be put back either; the call still must not claim success.
TEST_F(FaultTest, LastingWriteFailureIsNeverReportedAsSuccess) {
    useTemporaryDirectory(temporary_.path());
    const ByteVector original = taggedMp3(700 * 1024);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", patternBytes(1000));

    for (const int family : {ZAVER_FAULT_WRITE, ZAVER_FAULT_KERNEL_COPY}) {
        test::writeFile(mp3, original);
        zaverFaultReset();
        ASSERT_TRUE(embed(mp3, picture));
        const long calls = zaverFaultCalls(family);
        for (long first = 1; first <= calls; ++first) {
            test::writeFile(mp3, original);
            zaverFaultReset();
            zaverFaultArmFrom(family, first, EIO);
            const bool result = embed(mp3, picture);
            zaverFaultReset();
            EXPECT_FALSE(result) << (family == ZAVER_FAULT_WRITE ? "writes" : "kernel copies")
                                 << " failing from call " << first;
            expectNothingLeftIn(temporary_.path());
        }
    }
}

}  // namespace
}  // namespace zaver::faults
