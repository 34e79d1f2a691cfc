// A host killed during the call, as crashes, task managers and logouts end
// hosts: a few hundred kills at random moments inside one call each, for
// every way a call rewrites the MP3. After each, the MP3 is the old file or
// the new one, never a mix, at most one file of ours stays beside it (after
// at most 1 % of the kills), and the next call that goes beside takes that
// away. The same table runs natively (SIGKILL) and under Wine against each
// DLL (TerminateProcess).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "embed_fixtures.h"
#include "host_process.h"
#ifdef MP3COVER_PATH
#include "tool_process.h"
#endif
#include "support/files.h"
#include "support/id3_bytes.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ByteVector;
using test::readFile;

constexpr std::size_t kMiB = 1024 * 1024;
// Long enough a call that kills at random moments spread over all of it;
// the kills per row keep the whole table well under a minute.
constexpr std::size_t kAudioBytes = 4 * kMiB;
#ifdef _WIN32
constexpr int kKillsPerRow = 30;
#else
constexpr int kKillsPerRow = 40;
#endif

struct KillRow {
    const char* name;
    ByteVector mp3;
    ByteVector picture;
    // A tag of unchanged length is written over the old one in one write,
    // which a kill can cut: that row is counted, not held to zero damaged.
    bool inPlace = false;
    // A long name has an 8.3 alias of its own on Windows (Wine gives one to
    // every long name), which a plain rename would not keep.
    const char* song = "song.mp3";
    // Another program holds the song open for reading, sharing delete (a
    // player, an indexer): on Windows no rename replaces it.
    bool held = false;
};

ByteVector version24Mp3() {
    using namespace test;
    const ByteVector frames = concat({frame24("TIT2", concat({{0x03}, bytes("A title")})),
                                      frame24("TPE1", concat({{0x03}, bytes("An artist")}))});
    return concat({tag(4, frames, 100), fakeAudio(kAudioBytes)});
}

constexpr const char* kLongName = "A Song With A Long Name.mp3";

std::vector<KillRow> killRows() {
    std::vector<KillRow> rows;
    const auto add = [&rows](const char* name, std::pair<ByteVector, ByteVector> fixture, bool inPlace = false,
                             const char* song = "song.mp3", bool held = false) {
        rows.push_back({name, std::move(fixture.first), std::move(fixture.second), inPlace, song, held});
    };
    add("first embed, no tag", layoutFixture(Layout::Untagged, kAudioBytes));
    add("first embed, a 2.4 tag", {version24Mp3(), test::patternBytes(40 * 1024, 3)});
    add("re-embed, tag grows", layoutFixture(Layout::Grows, kAudioBytes, 300 * 1024));
    add("re-embed, tag shrinks", layoutFixture(Layout::Shrinks, kAudioBytes));
    // A picture large enough that the one write of the tag lasts a while.
    add("re-embed in place", layoutFixture(Layout::SameLength, kAudioBytes, 4 * kMiB), true);
    add("long name, first embed", layoutFixture(Layout::Untagged, kAudioBytes), false, kLongName);
    add("long name, tag shrinks", layoutFixture(Layout::Shrinks, kAudioBytes), false, kLongName);
    add("held sharing delete", layoutFixture(Layout::Grows, kAudioBytes, 300 * 1024), false, "song.mp3", true);
    return rows;
}

// Every name in the MP3's folder but the MP3's own.
std::vector<std::string> besideMp3(const fs::path& folder, const std::string& song) {
    std::vector<std::string> names = test::entriesOf(folder);
    names.erase(std::remove(names.begin(), names.end(), song), names.end());
    return names;
}

// The song held open for reading by another program, sharing everything.
class Holder {
public:
    explicit Holder(const std::string& path) {
#ifdef _WIN32
        handle_ = CreateFileW(fs::u8path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    }
    ~Holder() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

void startOver(const fs::path& folder, const std::string& mp3, const ByteVector& bytes) {
    for (const std::string& name : test::entriesOf(folder)) fs::remove_all(folder / name);
    test::writeFile(mp3, bytes);
}

struct Tally {
    int inside = 0;    // kills before the call answered
    int returned = 0;  // the call answered before the kill
    int old = 0;
    int fresh = 0;
    int damaged = 0;
    int leftBehind = 0;  // kills after which a file stayed beside the MP3
    std::size_t mostBeside = 0;
    int cleaned = 0;  // of those, taken away by the next call
    std::string leftName;  // one of the names left
    std::string damage;    // what the first damaged file was like
};

std::size_t firstDifference(const ByteVector& a, const ByteVector& b) {
    const std::size_t n = std::min(a.size(), b.size());
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                                    a.begin());
}

// A damaged file's length and where it leaves the old and the new file.
std::string describeDamage(const ByteVector& now, const ByteVector& old, const ByteVector& fresh) {
    return std::to_string(now.size()) + " bytes (old " + std::to_string(old.size()) + ", new " +
           std::to_string(fresh.size()) + "), differs from the old at " + std::to_string(firstDifference(now, old)) +
           " and from the new at " + std::to_string(firstDifference(now, fresh));
}

std::string describe(const Tally& t) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%3d kills inside the call: %3d old, %3d new, %3d damaged; %2d after it returned; "
                  "a file left beside after %d (at most %zu), %d of them taken away by the next call",
                  t.inside, t.old, t.fresh, t.damaged, t.returned, t.leftBehind, t.mostBeside, t.cleaned);
    std::string text = line;
    if (!t.leftName.empty()) text += " (such as " + t.leftName + ")";
    if (!t.damage.empty()) text += "; the first damaged: " + t.damage;
    return text;
}

// The most that `n` tries show of what each does with probability `p`, 99
// times in 100: the binomial distribution's 99th percentile.
int mostOf(int n, double p) {
    double term = std::pow(1 - p, n);
    double below = term;
    int k = 0;
    while (below < 0.99 && k < n) {
        term *= static_cast<double>(n - k) / (k + 1) * p / (1 - p);
        below += term;
        ++k;
    }
    return k;
}

TEST(KilledHost, LeavesTheOldOrTheNewSongAndAtMostOneFileBesideIt) {
    test::TempDir work;
    test::TempDir pictures;  // apart, so that the MP3's folder holds only what the call leaves
    const fs::path folder = work.path();
    std::mt19937 random(20261225);
    int kills = 0;
    int leftovers = 0;
    // On POSIX, of those the old song under the call's name: it keeps that
    // name from the exchange until the folder is synced, so that a failing
    // sync can still put it back.
    int oldLeftovers = 0;

    for (const KillRow& row : killRows()) {
        SCOPED_TRACE(row.name);
        const std::string mp3 = work.file(row.song);
        const auto beside = [&folder, &row] { return besideMp3(folder, row.song); };
        const std::string picture = pictures.write("cover.jpg", row.picture);
        const std::string otherPicture = pictures.write("other.jpg", test::patternBytes(row.picture.size() / 2 + 4099, 6));
        const ByteVector audio(row.mp3.begin() + static_cast<std::ptrdiff_t>(tagLength(row.mp3)), row.mp3.end());

        // The call's length, and what it makes, from calls left alone.
        std::vector<double> lengths;
        ByteVector expected;
        for (int i = 0; i < 3; ++i) {
            startOver(folder, mp3, row.mp3);
            std::optional<Holder> holder;
            if (row.held) holder.emplace(mp3);
            HostProcess host(mp3, picture);
            ASSERT_TRUE(host.waitForCall());
            const Clock::time_point start = Clock::now();
            ASSERT_EQ(host.waitForAnswer(), 't');
            lengths.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            host.finish();
            holder.reset();
            if (i == 0) expected = readFile(mp3);
            ASSERT_TRUE(readFile(mp3) == expected) << "two calls left alone made different files";
            ASSERT_EQ(beside(), std::vector<std::string>{}) << "after a call that returned";
        }
        ASSERT_FALSE(expected == row.mp3) << "the call changed nothing";
        // Half the kills at moments spread evenly over the call's length,
        // half spread evenly over its orders of magnitude: a call that
        // syncs spends most of its time waiting for the disk, after a
        // first part that writes. The length is the shortest measured, and
        // shorter each time a kill came after the answer, since a sync's
        // wait for a busy disk stretches some calls and not others.
        double length = *std::min_element(lengths.begin(), lengths.end());
        const auto moment = [&](int kill) {
            if (kill % 2 == 0) return std::uniform_real_distribution<double>(0.0, length)(random);
            return std::exp(std::uniform_real_distribution<double>(std::log(length / 200), std::log(length))(random));
        };

        Tally tally;
        for (int kill = 0; kill < kKillsPerRow; ++kill) {
            startOver(folder, mp3, row.mp3);
            const auto delay = std::chrono::duration<double, std::micro>(moment(kill));
            std::optional<Holder> holder;
            if (row.held) holder.emplace(mp3);
            HostProcess host(mp3, picture);
            ASSERT_TRUE(host.waitForCall());
            const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
            while (Clock::now() < deadline) {
            }
            host.kill();
            const char answer = host.finish();
            holder.reset();
            const std::vector<std::string> left = beside();
            ByteVector now;
            if (fs::exists(mp3)) now = readFile(mp3);

            if (answer != 0) {
                ++tally.returned;
                length *= 0.8;
                EXPECT_EQ(answer, 't');
                EXPECT_TRUE(now == expected) << "a call that returned left another file";
                EXPECT_EQ(left, std::vector<std::string>{}) << "after a call that returned";
                continue;
            }
            ++tally.inside;
            const bool isOld = now == row.mp3;
            const bool isNew = now == expected;
            tally.old += isOld;
            tally.fresh += isNew;
            tally.damaged += !isOld && !isNew;
            if (!isOld && !isNew && tally.damage.empty()) {
                tally.damage = fs::exists(mp3) ? describeDamage(now, row.mp3, expected) : "no file at the MP3's path";
                for (const std::string& name : left) tally.damage += ", " + name + " beside it";
            }
            tally.mostBeside = std::max(tally.mostBeside, left.size());
            if (left.empty() || (!isOld && !isNew)) continue;
            // The next call gets the MP3 open for update and takes away what
            // the killed one left.
            ++tally.leftBehind;
            // Its length tells the moment: empty just after it was made,
            // whole once written.
            tally.leftName = left.front() + ", " + std::to_string(fs::file_size(folder / fs::u8path(left.front()))) +
                             " bytes";
            oldLeftovers += left.size() == 1 && readFile((folder / left.front()).string()) == row.mp3;
            // Another cover, so that it rewrites the whole song beside it as
            // well: a tag rewritten in place leaves the folder unread.
            HostProcess next(mp3, otherPicture);
            const bool answered = next.waitForCall() && next.waitForAnswer() == 't';
            next.finish();
            const ByteVector after = readFile(mp3);
            tally.cleaned += answered && beside().empty() && after.size() > audio.size() &&
                             std::equal(audio.begin(), audio.end(), after.end() - static_cast<std::ptrdiff_t>(audio.size()));
        }
        kills += tally.inside;
        leftovers += tally.leftBehind;
        std::printf("[ %-24s ] %s\n", row.name, describe(tally).c_str());
        if (!row.inPlace) {
            EXPECT_EQ(tally.damaged, 0) << describe(tally);
        }
        EXPECT_LE(tally.mostBeside, 1u) << describe(tally);
        EXPECT_EQ(tally.cleaned, tally.leftBehind) << describe(tally);
        // Kills at random moments of the call's measured length: most fall
        // inside it, or the table tests nothing.
        EXPECT_GE(tally.inside, kKillsPerRow / 4) << describe(tally);
    }
    // Only the moment between the new file giving up its delete-on-close
    // (or its unnamed state) and the rename may leave it behind.
    std::printf("a file left beside the MP3 after %d of %d kills inside the call (%d of them the old song)\n",
                leftovers, kills, oldLeftovers);
#ifndef _WIN32
    leftovers -= oldLeftovers;
#endif
    // At most 1 % of kills may leave it: a few hundred kills tell a rate of
    // 1 % from one of 5 % (what an 8.3-named song once left), not from 1.3 %.
    EXPECT_LE(leftovers, mostOf(kills, 0.01)) << leftovers << " of " << kills
                                              << " kills left the new file beside the MP3";
}

#ifdef MP3COVER_PATH
// The same for mp3cover's batch over a folder, which makes its songs durable
// in groups: killed at random moments of a run, every song is its old or its
// new version, every song whose line was printed is the new one, and a run
// after it finishes them all.
TEST(KilledHost, BatchLeavesEverySongOldOrNewAndThoseReportedNew) {
    constexpr int kSongs = 24;
    constexpr int kKills = 30;
    test::TempDir work;
    test::TempDir pictures;
    const fs::path folder = work.path();
    const auto [original, pictureBytes] = layoutFixture(Layout::Untagged, kMiB);
    const std::string picture = pictures.write("cover.jpg", pictureBytes);
    std::vector<std::string> songs;
    for (int i = 0; i < kSongs; ++i) songs.push_back((folder / ("song " + std::to_string(i) + ".mp3")).string());
    std::vector<std::string> arguments = {"--force", "--quiet", picture};
    arguments.insert(arguments.end(), songs.begin(), songs.end());
    const auto startOver = [&] {
        for (const std::string& name : test::entriesOf(folder)) fs::remove_all(folder / name);
        for (const std::string& song : songs) test::writeFile(song, original);
    };

    startOver();
    Clock::time_point start = Clock::now();
    {
        ToolProcess run(arguments);
        ASSERT_EQ(run.finish(), 0);
    }
    double length = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const ByteVector expected = readFile(songs.front());
    ASSERT_FALSE(expected == original);

    std::mt19937 random(20270104);
    int killed = 0, reported = 0, reportedNotNew = 0, old = 0, fresh = 0, damaged = 0, unfinished = 0;
    std::size_t mostBeside = 0;
    int leftAfterNext = 0;
    std::string leftName;
    for (int kill = 0; kill < kKills; ++kill) {
        startOver();
        ToolProcess run(arguments);
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(
            std::uniform_real_distribution<double>(0.0, length)(random)));
        run.kill();
        const bool ended = run.finish() != -1;
        if (ended) {
            length *= 0.8;  // the whole run came in before the kill
            continue;
        }
        ++killed;
        const std::vector<std::string> done = embeddedIn(run.lines());
        reported += static_cast<int>(done.size());
        for (const std::string& song : songs) {
            const ByteVector now = fs::exists(song) ? readFile(song) : ByteVector{};
            old += now == original;
            fresh += now == expected;
            damaged += now != original && now != expected;
            if (std::find(done.begin(), done.end(), song) != done.end()) reportedNotNew += now != expected;
        }
        // What stays beside a song is named after it.
        for (const std::string& song : songs) {
            const std::string name = fs::path(song).filename().string();
            std::size_t beside = 0;
            for (const std::string& entry : test::entriesOf(folder)) {
                beside += entry != name && entry.find(name) != std::string::npos;
            }
            mostBeside = std::max(mostBeside, beside);
        }
        ToolProcess next(arguments);
        next.finish();
        for (const std::string& song : songs) unfinished += readFile(song) != expected;
        for (const std::string& entry : test::entriesOf(folder)) {
            if (std::find(songs.begin(), songs.end(), (folder / entry).string()) != songs.end()) continue;
            ++leftAfterNext;
            leftName = entry;
        }
    }
    char summary[320];
    std::snprintf(summary, sizeof summary,
                  "%d runs killed: songs %d old, %d new, %d damaged; %d reported done, %d of them not new; "
                  "at most %zu files beside a song; after the next run %d songs not new, %d files beside",
                  killed, old, fresh, damaged, reported, reportedNotNew, mostBeside, unfinished, leftAfterNext);
    std::printf("[ batch of %d songs       ] %s%s\n", kSongs, summary,
                leftName.empty() ? "" : (" (such as " + leftName + ")").c_str());
    EXPECT_EQ(damaged, 0) << summary;
    EXPECT_EQ(reportedNotNew, 0) << summary;
    EXPECT_EQ(unfinished, 0) << summary;
    EXPECT_LE(mostBeside, 1u) << summary;
    EXPECT_GE(killed, kKills / 4) << summary;
}
#endif

}  // namespace
}  // namespace zaver::faults
