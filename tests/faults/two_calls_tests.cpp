// Two calls on one MP3 at once, as two windows of a tagger or two hosts in a
// batch make them: two threads of one host, and two host processes
// (kill_host), each making a few calls 0 to 3 ms apart with a cover of its
// own. Each call ends true with its cover in a whole song at the path, or
// false because the other holds the song (the song then as the other left
// it); never a folder without the song, another name, or a file left beside.
// The same table runs natively and through each DLL under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "ZaVerEr3EzoRavad.h"
#include "embed_fixtures.h"
#include "host_process.h"
#include "support/files.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;

constexpr long kCallsEach = 5;
// Milliseconds from now at which two host processes begin, long enough for
// both to have started (a Wine process takes a few hundred).
#ifdef _WIN32
constexpr int kProcessesStartIn = 1000;
#else
constexpr int kProcessesStartIn = 200;
#endif

// What a false call may say when another call of ours holds the song, or
// replaced it after this one read it.
bool racingCode(unsigned long code) {
#ifdef _WIN32
    return code == ERROR_SHARING_VIOLATION || code == ERROR_RETRY;
#else
    return code == EAGAIN;
#endif
}

unsigned long lastCode() {
#ifdef _WIN32
    return GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

long long millisecondsFromNow(int later) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           later;
}

// kill_host's answers for `calls` calls made on this thread: "t0;f32;...".
std::string callsOnThisThread(const std::string& mp3, const std::string& picture, long long start, unsigned seed) {
    while (millisecondsFromNow(0) < start) {
    }
    std::minstd_rand random(seed);
    std::string answers;
    for (long i = 0; i < kCallsEach; ++i) {
        const bool result = setMp3CoverArt(mp3.c_str(), picture.c_str());
        answers += (result ? "t" : "f") + std::to_string(result ? 0 : lastCode()) + ";";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    return answers;
}

struct Row {
    const char* name;
    Layout layout;
    const char* song;
    bool processes;
};

// A long name has an 8.3 alias of its own on Windows, which takes the
// replacement another way.
const Row kRows[] = {
    {"first embeds, two threads", Layout::Untagged, "song.mp3", false},
    {"growing re-embeds, two threads", Layout::Grows, "song.mp3", false},
    {"shrinking re-embeds, two threads", Layout::Shrinks, "song.mp3", false},
    {"first embeds, long name, two threads", Layout::Untagged, "A Song With A Long Name.mp3", false},
    {"growing re-embeds, long name, two threads", Layout::Grows, "A Song With A Long Name.mp3", false},
    {"first embeds, two processes", Layout::Untagged, "song.mp3", true},
    {"shrinking re-embeds, two processes", Layout::Shrinks, "song.mp3", true},
    {"growing re-embeds, long name, two processes", Layout::Grows, "A Song With A Long Name.mp3", true},
    {"shrinking re-embeds, long name, two processes", Layout::Shrinks, "A Song With A Long Name.mp3", true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class TwoCalls : public ::testing::TestWithParam<Row> {};

TEST_P(TwoCalls, EachEndsWithAWholeSongAtThePath) {
    const Row& row = GetParam();
    test::TempDir work;
    test::TempDir pictures;  // apart, so that the song's folder holds only what the calls leave
    const auto [original, cover] = layoutFixture(row.layout, 1024 * 1024, 40 * 1024);
    // The second cover no run of the first: each byte of a pattern turned.
    ByteVector second = test::patternBytes(96 * 1024 + 3, 8);
    for (std::uint8_t& byte : second) byte = static_cast<std::uint8_t>(byte ^ 0x5A);
    const ByteVector covers[2] = {cover, second};
    const std::string picture[2] = {pictures.write("a.jpg", covers[0]), pictures.write("b.jpg", covers[1])};
    const ByteVector audio(original.begin() + static_cast<std::ptrdiff_t>(tagLength(original)), original.end());
    const std::string mp3 = work.file(row.song);
    const int rounds = row.processes ? 3 : 5;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::writeFile(mp3, original);
        std::string answers[2];
        // Far enough ahead that both have started by then.
        const long long start = millisecondsFromNow(row.processes ? kProcessesStartIn : 50);
        if (row.processes) {
            HostProcess a(mp3, picture[0], kCallsEach, start);
            HostProcess b(mp3, picture[1], kCallsEach, start);
            ASSERT_TRUE(a.waitForCall() && b.waitForCall());
            answers[0] = a.finishAll();
            answers[1] = b.finishAll();
        } else {
            std::thread other([&] { answers[1] = callsOnThisThread(mp3, picture[1], start, 2u + static_cast<unsigned>(round)); });
            answers[0] = callsOnThisThread(mp3, picture[0], start, 1u + static_cast<unsigned>(round));
            other.join();
        }
        SCOPED_TRACE("answers " + answers[0] + " and " + answers[1]);
        int trues = 0;
        int falses = 0;
        for (const std::string& text : answers) {
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.find(';', at);
                ASSERT_NE(end, std::string::npos) << "a host ended inside a call";
                const bool result = text[at] == 't';
                const unsigned long code = std::stoul(text.substr(at + 1, end - at - 1));
                (result ? trues : falses) += 1;
                if (!result) {
                    EXPECT_TRUE(racingCode(code)) << "false with code " << code;
                }
                at = end + 1;
            }
        }
        EXPECT_EQ(trues + falses, 2 * kCallsEach);
        // The song by its own name, alone in its folder.
        ASSERT_EQ(test::entriesOf(work.path()), std::vector<std::string>{row.song});
        const ByteVector now = test::readFile(mp3);
        if (trues == 0) {
            EXPECT_EQ(now, original);
            continue;
        }
        // Whole: a tag, the audio as it was behind it, one of the covers in it.
        const std::uint64_t tag = tagLength(now);
        ASSERT_EQ(now.size(), tag + audio.size()) << "the song's length";
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), now.begin() + static_cast<std::ptrdiff_t>(tag)))
            << "the audio";
        const auto tagEnd = now.begin() + static_cast<std::ptrdiff_t>(tag);
        const bool hasA = std::search(now.begin(), tagEnd, covers[0].begin(), covers[0].end()) != tagEnd;
        const bool hasB = std::search(now.begin(), tagEnd, covers[1].begin(), covers[1].end()) != tagEnd;
        EXPECT_TRUE(hasA != hasB) << "not one cover of the two in the tag";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TwoCalls, ::testing::ValuesIn(kRows), [](const auto& test) {
    std::string name;
    for (const char c : std::string(test.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
});

}  // namespace
}  // namespace zaver::faults
