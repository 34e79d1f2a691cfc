// The DLL under Wine while another process holds a byte-range lock on part of
// the MP3, as an editor or a player that writes its own tags may: the call
// fails, and the MP3 is byte for byte as it was. Windows refuses other
// programs' writes into a locked range (and with an exclusive lock, their
// reads); Wine refuses only other locks. The call's own lock on the whole
// file is refused on both, before anything has changed. Either way the host
// reads ERROR_LOCK_VIOLATION.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "embed_fixtures.h"
#include "range_lock_win32.h"
#include "support/files.h"
#include "support/temp_folder_win32.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::readFile;

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

struct LockCase {
    Layout layout;
    bool exclusive;
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << layoutName(c.layout) << (c.exclusive ? ", exclusive lock" : ", shared lock");
}

class LockedRange : public ::testing::TestWithParam<LockCase> {
protected:
    test::TempDir work_;
    test::TempDir temporary_;
};

TEST_P(LockedRange, EveryRangeEndsInFalseWithTheMp3AsItWas) {
    test::ScopedTempFolder temporaryFolder(temporary_.path());
    // Several copy blocks of audio, and a tag written in more than one piece.
    const auto [original, pictureBytes] = layoutFixture(GetParam().layout, 2 * 1024 * 1024 + 333, 600 * 1024);
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);

    test::writeFile(mp3, original);
    ASSERT_TRUE(embed(mp3, picture));
    const ByteVector embedded = readFile(mp3);
    for (const auto& range : rangesWrittenBy(original, embedded)) {
        SCOPED_TRACE(describe(range));
        test::writeFile(mp3, original);
        RangeLock lock(fs::u8path(mp3), range, GetParam().exclusive);
        ASSERT_TRUE(lock.held()) << "the helper could not lock the range";
        const bool result = embed(mp3, picture);
        const DWORD error = GetLastError();
        EXPECT_FALSE(result);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_TRUE(lock.letGo()) << "the helper lost its lock or failed";
        EXPECT_EQ(readFile(mp3), original);
        EXPECT_TRUE(entriesOf(temporary_.path()).empty());
        if (HasFailure()) return;
    }
}

std::vector<LockCase> lockCases() {
    std::vector<LockCase> cases;
    for (Layout layout : kEveryLayout) {
        for (const bool exclusive : {false, true}) cases.push_back({layout, exclusive});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ByAnotherProcess, LockedRange, ::testing::ValuesIn(lockCases()), [](const auto& test) {
    return layoutName(test.param.layout) + (test.param.exclusive ? "Exclusive" : "Shared");
});

}  // namespace
}  // namespace zaver::faults
