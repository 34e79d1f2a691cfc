// A nearly full disk that copies on write (btrfs): overwriting a block takes
// a free one, so room reserved for the new length does not carry the copy
// back, and a restore after it runs out needs room of its own. At every
// amount of free room the call ends in the new file or in false with the MP3
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_support.h"
#include "support/files.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

constexpr std::uint64_t kMiB = 1024 * 1024;

class NearlyFullCopyOnWriteDisk : public ::testing::TestWithParam<Layout> {};

TEST_P(NearlyFullCopyOnWriteDisk, EndsInTheNewFileOrLeavesTheMp3AsItWas) {
    test::TempDir work;
    test::TempDir temporary;  // on another disk, as /tmp usually is
    test::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    CopyOnWriteDisk disk(work.path(), 128 * kMiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();

    // A growing and a shrinking rewrite move 4 MiB of audio; one of the same
    // length rewrites a tag of 600 KiB.
    const auto [original, pictureBytes] = layoutFixture(GetParam(), 4 * kMiB, 600 * 1024);
    const ByteVector expected = embeddedMp3(original, pictureBytes);
    const std::string picture = work.write("cover.jpg", pictureBytes);
    const std::string mp3 = disk.file("song.mp3");

    // From too little for the new tag alone to far more than the rewrite
    // and a restore need; the last without any filler.
    const std::uint64_t freeRoom[] = {kMiB / 2, 2 * kMiB, 5 * kMiB, 8 * kMiB, 11 * kMiB, 14 * kMiB, 0};
    for (const std::uint64_t wanted : freeRoom) {
        fs::remove(disk.file("filler"));
        fs::remove(mp3);
        disk.settle();
        test::writeFile(mp3, original);
        const std::uint64_t free = wanted != 0 ? disk.leaveFree(wanted) : test::freeBytes(disk.file("."));
        SCOPED_TRACE(std::to_string(free) + " bytes free");

        const bool result = embed(mp3, picture);
        EXPECT_EQ(readFile(mp3), result ? expected : original) << "returned " << result;
        if (wanted == 0) {
            EXPECT_TRUE(result) << "with room to spare";
        }
        if (wanted == kMiB / 2) {
            EXPECT_FALSE(result) << "without room for the tag";
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(entriesOf(temporary.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, NearlyFullCopyOnWriteDisk,
                         ::testing::Values(Layout::Grows, Layout::SameLength, Layout::Shrinks),
                         [](const auto& test) { return layoutName(test.param); });

}  // namespace
}  // namespace zaver::faults
