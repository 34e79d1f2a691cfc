// Many calls at once in one process, each on its own MP3: no state is shared
// and no two calls meet in the temporary directory.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "fault_support.h"
#include "support/files.h"
#include "support/test_thread.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;

// With O_TMPFILE refused, every call makes a named temporary file in the
// same folder, which is where a collision would show.
class ManyThreads : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { zaverFaultReset(); }
};

TEST_P(ManyThreads, EachEmbedsIntoItsOwnMp3) {
    constexpr int kThreads = 12;
    constexpr int kRounds = 40;
    test::TempDir work;
    test::TempDir temporary;
    test::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    zaverFaultRefuseTmpfile(GetParam() ? 1 : 0);

    std::atomic<int> wrong{0};
    std::vector<std::string> reports(kThreads);
    std::deque<test::TestThread> threads;  // never moved: each thread refers to its own
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string mp3 = work.file("song-" + std::to_string(t) + ".mp3");
            const std::string picture = work.file("cover-" + std::to_string(t) + ".jpg");
            ByteVector current = taggedMp3(static_cast<std::size_t>(20000 + 997 * t), static_cast<std::uint8_t>(t));
            test::writeFile(mp3, current);
            for (int round = 0; round < kRounds; ++round) {
                // A picture of another length each round moves the audio every time.
                const ByteVector cover =
                    test::patternBytes(static_cast<std::size_t>(100 + 37 * round + t), static_cast<std::uint8_t>(round));
                test::writeFile(picture, cover);
                const bool result = embed(mp3, picture);
                const ByteVector expected = embeddedMp3(current, cover);
                const ByteVector actual = test::readFile(mp3);
                if (!result || actual != expected) {
                    ++wrong;
                    reports[static_cast<std::size_t>(t)] = "thread " + std::to_string(t) + " round " + std::to_string(round);
                    return;
                }
                current = actual;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const auto& report : reports) EXPECT_TRUE(report.empty()) << report;
    EXPECT_TRUE(entriesOf(temporary.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, ManyThreads, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Named" : "Anonymous"; });

}  // namespace
}  // namespace zaver::faults
