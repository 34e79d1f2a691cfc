// One table of faults, run against the Linux library and through each
// Windows DLL alike: every call of each kind that a clean embed makes fails
// in turn, in each way it can, and every one ends in false with the cause
// the host reads, the MP3 byte for byte as it was and no temporary file
// left behind. And a tagger's new version renamed over the MP3 before each
// of the call's opens of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "embed_fixtures.h"
#include "fault_injection.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

class Injected : public ::testing::Test {
protected:
    void SetUp() override { resetFaults(); }
    void TearDown() override {
        resetFaults();
        EXPECT_TRUE(test::entriesOf(temporary_.path()).empty()) << "a temporary file was left behind";
    }

    test::TempDir work_;
    test::TempDir temporary_;
#ifdef _WIN32
    test::ScopedTempFolder temporaryFolder_{temporary_.path()};
#else
    test::ScopedEnv temporaryFolder_{"TMPDIR", temporary_.path().string()};
#endif
};

// Beside the MP3 (a new file put in its place) or in place (a second name
// keeps it there, through the temporary file).
enum class Path { beside, inPlace };

struct InjectionCase {
    Family family;
    Layout layout;
    Path path;
};

void PrintTo(const InjectionCase& c, std::ostream* out) {
    *out << familyName(c.family) << ", " << layoutName(c.layout) << (c.path == Path::inPlace ? ", in place" : "");
}

class InjectedFault : public Injected, public ::testing::WithParamInterface<InjectionCase> {};

const char* wayName(Way way) {
    switch (way) {
        case Way::whole: return "failing call ";
        case Way::half: return "half of call ";
        case Way::torn: return "torn call ";
    }
    return "";
}

// Beside the MP3, a refusal (a denied open, a full disk) hands the rewrite
// to the in-place path, which then ends in the new song; any other failure
// there ends in false. The last sync beside the MP3 on Linux is the folder's
// once the old name is gone: the new song is on the disk by then, so that
// failure is not the call's. On Windows the rewrite in place ends with a
// look at the path (its last open and last three allocations): a look that
// fails cannot tell another program's save, and the new song is whole by
// then, so true stands.
bool mayStillSucceed(Family family, Path path, long nth, long calls) {
    if (path == Path::beside && (family == Family::open || family == Family::reserve)) return true;
#ifdef _WIN32
    if (family == Family::open && nth == calls) return true;
    if (family == Family::allocation && nth > calls - 3) return true;
#else
    if (path == Path::beside && family == Family::sync && nth == calls) return true;
#endif
    return false;
}

// On Windows the new file's handle is flushed once more after the rename
// (no folder can be synced there): that flush failing answers false with the
// new song in place, a limit docs/guarantees.md states. A tag of the same
// length is written in place, with no rename.
bool falseAfterTheRename(Family family, Layout layout, Path path, long nth, long calls) {
#ifdef _WIN32
    return path == Path::beside && layout != Layout::SameLength && family == Family::sync && nth == calls;
#else
    (void)family;
    (void)layout;
    (void)path;
    (void)nth;
    (void)calls;
    return false;
#endif
}

TEST_P(InjectedFault, EveryFailingCallEndsInFalseWithTheCauseAndTheMp3AsItWas) {
    const auto [original, pictureBytes] = layoutFixture(GetParam().layout);
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    const Family family = GetParam().family;
    const Path path = GetParam().path;
    if (!platformHas(family)) GTEST_SKIP() << "no such step here";

    test::writeFile(mp3, original);
    if (path == Path::inPlace) test::secondName(mp3);
    const std::size_t entries = test::entriesOf(work_.path()).size();
    resetFaults();
    armFault(family, 1L << 30, Way::whole);  // counts without failing
    ASSERT_TRUE(callTheExport(mp3, picture).result);
    const long calls = faultCalls(family);
    resetFaults();
    const test::ByteVector embedded = readFile(mp3);

    for (const Way way : {Way::whole, Way::half, Way::torn}) {
        if (!canFail(family, way)) continue;
        for (long nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(wayName(way) + std::to_string(nth) + " of " + std::to_string(calls));
            test::writeFile(mp3, original);
            ::testing::internal::CaptureStderr();
            armFault(family, nth, way);
            const Answer answer = callTheExport(mp3, picture);
            const bool fired = faultFired(family);
            resetFaults();
            ::testing::internal::GetCapturedStderr();
            ASSERT_TRUE(fired);
            if (answer.result) {
                EXPECT_TRUE(mayStillSucceed(family, path, nth, calls)) << "true although a call failed";
                EXPECT_EQ(readFile(mp3), embedded);
            } else {
                EXPECT_EQ(answer.code, injectedCode(family));
                EXPECT_EQ(readFile(mp3), falseAfterTheRename(family, GetParam().layout, path, nth, calls) ? embedded : original);
            }
            EXPECT_TRUE(test::entriesOf(temporary_.path()).empty()) << "a temporary file was left behind";
            EXPECT_EQ(test::entriesOf(work_.path()).size(), entries) << "a file left beside the MP3";
            if (HasFailure()) return;
        }
    }
}

std::vector<InjectionCase> injectionCases() {
    std::vector<InjectionCase> cases;
    for (const Family family : kEveryFamily) {
        for (const Layout layout : kEveryLayout) {
            for (const Path path : {Path::beside, Path::inPlace}) cases.push_back({family, layout, path});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedFault, ::testing::ValuesIn(injectionCases()), [](const auto& test) {
    return familyName(test.param.family) + "When" + layoutName(test.param.layout) +
           (test.param.path == Path::inPlace ? "InPlace" : "");
});

// A reserve of the MP3 in place that fails, and then the cut back to the
// old length fails too: the host reads why the reserve failed, and the MP3's
// bytes are as they were (it may be longer).
TEST_F(Injected, AReserveAndItsCutBackFailingReportTheReserve) {
    const auto [original, pictureBytes] = layoutFixture(Layout::Grows);
    const std::string mp3 = work_.write("song.mp3", original);
    test::secondName(mp3);
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    armFault(Family::reserve, 1, Way::torn);
    armFault(Family::truncate, 1, Way::whole);
    const Answer answer = callTheExport(mp3, picture);
    const bool bothFailed = faultFired(Family::reserve) && faultFired(Family::truncate);
    resetFaults();
    ASSERT_TRUE(bothFailed);
    EXPECT_FALSE(answer.result);
    EXPECT_EQ(answer.code, injectedCode(Family::reserve));
    test::ByteVector now = readFile(mp3);
    ASSERT_GE(now.size(), original.size());
    now.resize(original.size());
    EXPECT_EQ(now, original);
}

#ifdef _WIN32
// A Win32 call may leave a code in the last error even when it succeeds;
// after true the host reads ERROR_SUCCESS all the same, whichever way the
// call went (through the temporary file, or in place the second time).
TEST_F(Injected, TrueLeavesErrorSuccessWhateverTheCallsLeft) {
    const auto [original, pictureBytes] = layoutFixture(Layout::Grows);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    successesLeaveAStaleLastError();
    for (const char* round : {"through the temporary file", "in place"}) {
        SCOPED_TRACE(round);
        const Answer answer = callTheExport(mp3, picture);
        EXPECT_TRUE(answer.result);
        EXPECT_EQ(answer.code, static_cast<std::uint32_t>(ERROR_SUCCESS));
    }
}
#endif

// What a tagger saves instead of the file: another tag (longer, as when it
// added lyrics), no tag at all, or the very same tag over other audio.
struct Replacement {
    const char* name;
    test::ByteVector (*bytes)(const test::ByteVector& original);
};

test::ByteVector otherAudio() { return test::fakeAudio(90 * 1024 + 17); }

const Replacement kReplacements[] = {
    {"a version with a longer tag",
     [](const test::ByteVector&) {
         using namespace test;
         return concat({tag(3, frame23("USLT", patternBytes(60 * 1024, 5)), 300), otherAudio()});
     }},
    {"a version without a tag", [](const test::ByteVector&) { return otherAudio(); }},
    {"the same tag over other audio",
     [](const test::ByteVector& original) {
         test::ByteVector bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(tagLength(original)));
         const test::ByteVector audio = otherAudio();
         bytes.insert(bytes.end(), audio.begin(), audio.end());
         return bytes;
     }},
};

class ReplacedMp3 : public Injected, public ::testing::WithParamInterface<Layout> {};

// The replacement is renamed over the MP3 just before each of the call's
// opens of it in turn: the header probe, the read of the whole tag (when
// there is one) and the open for update, which comes after the picture is
// read. Before the first, the call simply works on the new version; after
// that it must end in false and leave the new version alone.
TEST_P(ReplacedMp3, BeforeEachOpenLeavesTheNewVersionAlone) {
    const auto [original, pictureBytes] = layoutFixture(GetParam());
    const std::string mp3 = work_.file("song.mp3");
    const std::string next = work_.file("song.mp3.new");
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    const long opens = tagLength(original) > 0 ? 3 : 2;

    for (const Replacement& c : kReplacements) {
        const test::ByteVector replacement = c.bytes(original);
        const std::string reference = work_.write("reference.mp3", replacement);
        ASSERT_TRUE(callTheExport(reference, picture).result);
        const test::ByteVector replacementEmbedded = readFile(reference);
        for (long nth = 1; nth <= opens; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " before open " + std::to_string(nth) + " of " + std::to_string(opens));
            test::writeFile(mp3, original);
            test::writeFile(next, replacement);
            bool replaced = false;
            beforeOpen(mp3, nth, [&] {
                fs::rename(fs::u8path(next), fs::u8path(mp3));
                replaced = true;
            });
            const Answer answer = callTheExport(mp3, picture);
            resetFaults();
            ASSERT_TRUE(replaced);
            const bool first = nth == 1;
            EXPECT_EQ(answer.result, first);
            EXPECT_EQ(readFile(mp3), first ? replacementEmbedded : replacement);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReplacedMp3, ::testing::ValuesIn(kEveryLayout),
                         [](const auto& test) { return layoutName(test.param); });

}  // namespace
}  // namespace zaver::faults
