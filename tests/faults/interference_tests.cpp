// Other programs at work on the MP3 during a call: a tagger or a sync client
// that saves by renaming a new version over it, and a second call of ours on
// the same file, in this process or another. The call rewrites only the file
// it read, and never claims success over a damaged one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_shim.h"
#include "fault_support.h"
#include "support/files.h"
#include "support/id3_bytes.h"

#ifndef ZAVER_EMBED_DRIVER
#error "ZAVER_EMBED_DRIVER must name the embed driver program"
#endif

extern char** environ;

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

// Runs a std::function from the shim's hooks.
void runAction(void* context) { (*static_cast<std::function<void()>*>(context))(); }

// One call in a process of its own (no shim there): true when it said true.
bool embedInAnotherProcess(const std::string& mp3, const std::string& picture) {
    std::string program = ZAVER_EMBED_DRIVER;
    std::string mp3Argument = mp3;
    std::string pictureArgument = picture;
    char* arguments[] = {program.data(), mp3Argument.data(), pictureArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) ADD_FAILURE() << "cannot start " << program;
    int status = 0;
    if (rc != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
    return WEXITSTATUS(status) == 0;
}

class Interference : public ::testing::Test {
protected:
    void SetUp() override {
        zaverFaultReset();
        tmpdir_.emplace("TMPDIR", temporary_.path().string());
    }
    void TearDown() override {
        zaverFaultReset();
        EXPECT_TRUE(entriesOf(temporary_.path()).empty());
    }

    // What a call alone makes of `mp3`: the result the interfered call is
    // held to (its bytes are checked exactly by the other suites).
    ByteVector embeddedAlone(const ByteVector& mp3, const std::string& picture) {
        const std::string reference = work_.write("reference.mp3", mp3);
        EXPECT_TRUE(embed(reference, picture));
        return readFile(reference);
    }

    test::TempDir work_;
    test::TempDir temporary_;
    std::optional<test::ScopedEnv> tmpdir_;
};

// What a tagger saves instead of the file: another tag (longer, as when it
// added lyrics), no tag at all, the very same tag over other audio, or a
// symbolic link to another song. And one that writes the new version into
// the file itself rather than renaming it there.
enum class Replacement { LongerTag, NoTag, SameTag, SymbolicLink, InPlace };

struct ReplacementCase {
    const char* name;
    Replacement kind;
};

const ReplacementCase kReplacements[] = {
    {"a version with a longer tag", Replacement::LongerTag},
    {"a version without a tag", Replacement::NoTag},
    {"the same tag over other audio", Replacement::SameTag},
    {"a symbolic link to another MP3", Replacement::SymbolicLink},
    {"a longer tag written into the file itself", Replacement::InPlace},
};

ByteVector replacementBytes(Replacement kind, const ByteVector& original) {
    using namespace test;
    const ByteVector otherAudio = fakeAudio(90 * 1024 + 17);
    switch (kind) {
        case Replacement::NoTag: return otherAudio;
        case Replacement::SameTag: {
            ByteVector bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(tagLength(original)));
            bytes.insert(bytes.end(), otherAudio.begin(), otherAudio.end());
            return bytes;
        }
        default: return concat({tag(3, frame23("USLT", patternBytes(60 * 1024, 5)), 300), otherAudio});
    }
}

class ReplacedMp3 : public Interference, public ::testing::WithParamInterface<Layout> {};

// The replacement lands just before each open of the MP3 by its name in
// turn: the header probe, the read of the whole tag (when there is one) and
// the open for update, which comes after the picture is read. Before the
// first, the call simply works on the new version; after that it must leave
// the new version alone.
TEST_P(ReplacedMp3, BetweenTheReadAndTheWriteLeavesTheNewVersionAlone) {
    const auto [original, pictureBytes] = layoutFixture(GetParam());
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    const std::string other = work_.file("other.mp3");
    const long opens = tagLength(original) > 0 ? 3 : 2;

    for (const ReplacementCase& c : kReplacements) {
        const ByteVector replacement = replacementBytes(c.kind, original);
        for (long nth = 1; nth <= opens; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " before open " + std::to_string(nth) + " of " + std::to_string(opens));
            fs::remove(mp3);
            test::writeFile(mp3, original);
            test::writeFile(other, replacement);
            bool replaced = false;
            std::function<void()> replace = [&] {
                replaced = true;
                const std::string next = work_.file("song.mp3.new");
                if (c.kind == Replacement::InPlace) {
                    test::writeFile(mp3, replacement);
                    return;
                }
                if (c.kind == Replacement::SymbolicLink) {
                    fs::create_symlink(other, next);
                } else {
                    test::writeFile(next, replacement);
                }
                fs::rename(next, mp3);
            };
            zaverFaultBeforeOpen(mp3.c_str(), nth, runAction, &replace);
            const bool result = embed(mp3, picture);
            zaverFaultReset();
            ASSERT_TRUE(replaced);

            const bool first = nth == 1;
            EXPECT_EQ(result, first);
            EXPECT_EQ(readFile(mp3), first ? embeddedAlone(replacement, picture) : replacement);
            if (c.kind == Replacement::SymbolicLink) {
                EXPECT_TRUE(fs::is_symlink(mp3));
            } else {
                // The other song that a link would name is never touched.
                EXPECT_EQ(readFile(other), replacement);
            }
            if (HasFailure()) return;
        }
    }
}

// The replacement lands while the call rewrites the file it opened (just
// before its first change to it): POSIX lets the rename through, and the
// rewrite goes on in a file that no longer stands at the path. The song the
// host named did not get the cover, so the call says false, and the new
// version is as the other program saved it.
TEST_P(ReplacedMp3, DuringTheRewriteEndsInFalseWithTheNewVersionAlone) {
    const auto [original, pictureBytes] = layoutFixture(GetParam());
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);
    const std::string other = work_.file("other.mp3");

    for (const ReplacementCase& c : kReplacements) {
        if (c.kind == Replacement::InPlace) continue;  // a write without asking: not coordinated
        SCOPED_TRACE(c.name);
        fs::remove(mp3);
        test::writeFile(mp3, original);
        const ByteVector replacement = replacementBytes(c.kind, original);
        test::writeFile(other, replacement);
        bool replaced = false;
        std::function<void()> replace = [&] {
            replaced = true;
            const std::string next = work_.file("song.mp3.new");
            if (c.kind == Replacement::SymbolicLink) {
                fs::create_symlink(other, next);
            } else {
                test::writeFile(next, replacement);
            }
            fs::rename(next, mp3);
        };
        zaverFaultBeforeChange(mp3.c_str(), runAction, &replace);
        const bool result = embed(mp3, picture);
        zaverFaultReset();
        ASSERT_TRUE(replaced);

        EXPECT_FALSE(result);
        EXPECT_EQ(readFile(mp3), replacement);
        if (c.kind != Replacement::SymbolicLink) {
            EXPECT_EQ(readFile(other), replacement);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReplacedMp3, ::testing::ValuesIn(kEveryLayout),
                         [](const auto& test) { return layoutName(test.param); });

// Two calls on one MP3, each with its own cover; `second` runs the other
// call, on another thread or in another process.
enum class Runner { Thread, Process };

struct TwoCallsCase {
    Layout layout;
    Runner runner;
};

std::string twoCallsName(const TwoCallsCase& c) {
    return layoutName(c.layout) + (c.runner == Runner::Thread ? "Threads" : "Processes");
}

class TwoCalls : public Interference, public ::testing::WithParamInterface<TwoCallsCase> {
protected:
    bool second(const std::string& mp3, const std::string& picture) {
        if (GetParam().runner == Runner::Process) return embedInAnotherProcess(mp3, picture);
        bool result = false;
        std::thread other([&] { result = embed(mp3, picture); });
        other.join();
        return result;
    }
};

// The second call comes while the first rewrites the MP3 (just before its
// first change to it): it must end in false without touching the file, and
// the first ends as if alone.
TEST_P(TwoCalls, ASecondCallDuringTheRewriteEndsInFalse) {
    const auto [original, firstCover] = layoutFixture(GetParam().layout);
    const ByteVector secondCover = patternBytes(firstCover.size() + 999, 7);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string firstPicture = work_.write("first.jpg", firstCover);
    const std::string secondPicture = work_.write("second.jpg", secondCover);

    bool secondResult = true;
    bool ran = false;
    std::function<void()> interfere = [&] {
        ran = true;
        secondResult = second(mp3, secondPicture);
    };
    zaverFaultBeforeChange(mp3.c_str(), runAction, &interfere);
    EXPECT_TRUE(embed(mp3, firstPicture));
    zaverFaultReset();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(readFile(mp3), embeddedAlone(original, firstPicture));
}

// The second call runs whole after the first has read the tag and before it
// opens the MP3 for update: the first must not apply the old tag's length to
// the file the second left, which it now finds rewritten.
TEST_P(TwoCalls, ACallThatRewroteTheMp3SinceTheReadWins) {
    const auto [original, firstCover] = layoutFixture(GetParam().layout);
    // As long as the first's, so that the second's rewrite keeps the length.
    const ByteVector secondCover = patternBytes(firstCover.size(), 7);
    const std::string mp3 = work_.write("song.mp3", original);
    const std::string firstPicture = work_.write("first.jpg", firstCover);
    const std::string secondPicture = work_.write("second.jpg", secondCover);

    bool secondResult = false;
    bool ran = false;
    std::function<void()> interfere = [&] {
        ran = true;
        secondResult = second(mp3, secondPicture);
    };
    // The open for update comes after the probe and, with a tag, its read.
    zaverFaultBeforeOpen(mp3.c_str(), tagLength(original) > 0 ? 3 : 2, runAction, &interfere);
    EXPECT_FALSE(embed(mp3, firstPicture));
    zaverFaultReset();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(secondResult);
    EXPECT_EQ(readFile(mp3), embeddedAlone(original, secondPicture));
}

std::vector<TwoCallsCase> twoCallsCases() {
    std::vector<TwoCallsCase> cases;
    for (Layout layout : kEveryLayout) {
        for (Runner runner : {Runner::Thread, Runner::Process}) cases.push_back({layout, runner});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TwoCalls, ::testing::ValuesIn(twoCallsCases()),
                         [](const auto& test) { return twoCallsName(test.param); });

// Two calls started together, as two copies of a tagger on one album would,
// free to interleave however the system runs them: each round ends with
// either one of them alone having embedded (the other false) or both, one
// after the other.
TEST_F(Interference, TwoCallsAtOnceNeverBothClaimADamagedFile) {
    const ByteVector original = taggedMp3(3 * 1024 * 1024 + 11);
    const ByteVector covers[2] = {patternBytes(200 * 1024, 1), patternBytes(350 * 1024 + 5, 2)};
    const std::string mp3 = work_.file("song.mp3");
    const std::string pictures[2] = {work_.write("a.jpg", covers[0]), work_.write("b.jpg", covers[1])};
    const ByteVector alone[2] = {embeddedMp3(original, covers[0]), embeddedMp3(original, covers[1])};
    const ByteVector oneAfterTheOther[2] = {embeddedMp3(alone[1], covers[0]), embeddedMp3(alone[0], covers[1])};

    for (const Runner runner : {Runner::Thread, Runner::Process}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(runner == Runner::Thread ? "threads" : "processes") + ", round " +
                         std::to_string(round));
            test::writeFile(mp3, original);
            std::atomic<int> ready{0};
            bool results[2] = {false, false};
            auto call = [&](int i) {
                ++ready;
                while (ready.load() < 2) {
                }
                results[i] = runner == Runner::Thread ? embed(mp3, pictures[i]) : embedInAnotherProcess(mp3, pictures[i]);
            };
            std::thread a(call, 0);
            std::thread b(call, 1);
            a.join();
            b.join();
            const ByteVector actual = readFile(mp3);
            if (results[0] && results[1]) {
                EXPECT_TRUE(actual == oneAfterTheOther[0] || actual == oneAfterTheOther[1]);
            } else if (results[0] || results[1]) {
                EXPECT_EQ(actual, alone[results[0] ? 0 : 1]);
            } else {
                ADD_FAILURE() << "both calls failed";
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace zaver::faults
