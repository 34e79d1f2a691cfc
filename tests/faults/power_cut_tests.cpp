// Power cuts: the MP3 on an ext4 (data=ordered, as installed) in an image
// file, loop-mounted. What a power cut leaves is what the image holds at
// that moment; a copy of it taken while no write to the loop device is
// under way, with the journal then replayed by e2fsck, is that disk after
// the cut. Copies at random moments during the call (the host stopped
// there) hold the old song or the new one; a copy taken the moment the call
// answered true holds the new one. Needs root and loop devices; skipped
// otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "embed_fixtures.h"
#include "fault_support.h"
#include "host_process.h"
#include "support/files.h"
#ifdef MP3COVER_PATH
#include "tool_process.h"
#endif

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ByteVector;
using test::readFile;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kAudioBytes = 6 * kMiB;
constexpr int kCutsPerRow = 8;

// The first line a command prints; empty when it fails.
std::string firstLineOf(const std::string& command) {
    std::string line;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[512];
        if (std::fgets(buffer, sizeof buffer, out) != nullptr) line = buffer;
        if (::pclose(out) != 0) line.clear();
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text.append(path.string()).push_back('\'');
    return text;
}

// An ext4 in an image file inside `parent`, on a loop device of its own,
// mounted on a fresh folder for the object's lifetime.
class LoopExt4Disk {
public:
    LoopExt4Disk(const fs::path& parent, std::uint64_t bytes) : image_(parent / "ext4.img"), path_(parent / "ext4") {
        fs::create_directories(path_);
        if (!runningAsRoot()) {
            why_ = "loop-mounting an ext4 needs root";
            return;
        }
        if (std::system("command -v mkfs.ext4 e2fsck debugfs losetup >/dev/null") != 0) {
            why_ = "mkfs.ext4, e2fsck, debugfs or losetup is missing (e2fsprogs, mount)";
            return;
        }
        { std::ofstream(image_.string(), std::ios::binary); }
        fs::resize_file(image_, bytes);
        if (std::system(("mkfs.ext4 -q -F -b 4096 " + quoted(image_) + " >/dev/null 2>&1").c_str()) != 0) {
            why_ = "mkfs.ext4 failed";
            return;
        }
        device_ = firstLineOf("losetup --find --show " + quoted(image_) + " 2>/dev/null");
        if (device_.empty()) {
            why_ = "no loop device to be had here";
            return;
        }
        if (std::system(("mount -t ext4 " + device_ + " " + quoted(path_) + " 2>/dev/null").c_str()) != 0) {
            why_ = "cannot mount an ext4 on " + device_;
            return;
        }
        mounted_ = true;
    }
    ~LoopExt4Disk() {
        if (mounted_) std::system(("umount " + quoted(path_) + " 2>/dev/null || umount -l " + quoted(path_)).c_str());
        if (!device_.empty()) std::system(("losetup -d " + device_ + " 2>/dev/null").c_str());
    }
    LoopExt4Disk(const LoopExt4Disk&) = delete;
    LoopExt4Disk& operator=(const LoopExt4Disk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Everything on the disk, so that a song written for a test stands on it
    // before the call starts.
    void settle() const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }

    // The image as a power cut now would leave it: copied while the loop
    // device has no write under way and completes none, else copied again.
    void cutPower(const fs::path& copy) const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string before = quietStatistics();
            fs::copy_file(image_, copy, fs::copy_options::overwrite_existing);
            if (statistics() == before) return;
        }
        throw std::runtime_error("the loop device never stopped writing for a copy of its image");
    }

private:
    // The loop device's I/O counters; in flight among them.
    std::string statistics() const {
        std::ifstream stat("/sys/block/" + fs::path(device_).filename().string() + "/stat");
        std::string line;
        std::getline(stat, line);
        return line;
    }
    // The counters once nothing has moved for a few milliseconds and
    // nothing is in flight.
    std::string quietStatistics() const {
        std::string last = statistics();
        for (int look = 0; look < 10000; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const std::string now = statistics();
            if (now == last && inFlight(now) == 0) return now;
            last = now;
        }
        throw std::runtime_error("the loop device never went quiet");
    }
    static long inFlight(const std::string& line) {
        // The ninth field: requests under way.
        long value = 0;
        std::size_t at = 0;
        for (int field = 0; field < 9; ++field) {
            at = line.find_first_not_of(' ', at);
            const std::size_t end = line.find(' ', at);
            value = std::strtol(line.substr(at, end - at).c_str(), nullptr, 10);
            at = end;
        }
        return value;
    }

    fs::path image_;
    fs::path path_;
    std::string device_;
    bool mounted_ = false;
    std::string why_;
};

// What the disk in `image` holds once its journal is replayed: the MP3
// (empty when it is gone) and the names beside it.
struct AfterTheCut {
    bool checked = false;  // e2fsck found a file system it could mend
    ByteVector mp3;
    std::vector<std::string> beside;
};

// The file `name` at the disk's root as the image holds it; empty when it is
// gone.
ByteVector dumped(const fs::path& image, const std::string& name, const fs::path& scratch) {
    const fs::path copy = scratch / "dumped.mp3";
    fs::remove(copy);
    std::system(("debugfs -R 'dump \"/" + name + "\" " + copy.string() + "' " + quoted(image) + " >/dev/null 2>&1").c_str());
    return fs::exists(copy) ? readFile(copy.string()) : ByteVector{};
}

AfterTheCut replay(const fs::path& image, const fs::path& scratch, const std::vector<std::string>& songs = {"song.mp3"}) {
    AfterTheCut after;
    // 0: clean, 1: errors corrected (a replayed journal among them).
    const int fsck = std::system(("e2fsck -fy " + quoted(image) + " >/dev/null 2>&1").c_str());
    after.checked = fsck != -1 && WIFEXITED(fsck) && WEXITSTATUS(fsck) <= 1;
    after.mp3 = dumped(image, songs.front(), scratch);
    const std::string listing = "debugfs -R 'ls /' " + quoted(image) + " 2>/dev/null";
    if (FILE* out = ::popen(listing.c_str(), "r")) {
        char word[512];
        // Names and their inode numbers, lengths in parentheses.
        while (std::fscanf(out, "%511s", word) == 1) {
            const std::string name = word;
            if (name.front() == '(' || std::isdigit(static_cast<unsigned char>(name.front()))) continue;
            if (name != "." && name != ".." && name != "lost+found" &&
                std::find(songs.begin(), songs.end(), name) == songs.end()) {
                after.beside.push_back(name);
            }
        }
        ::pclose(out);
    }
    return after;
}

struct PowerCutRow {
    const char* name;
    Layout layout;
};

constexpr PowerCutRow kPowerCutRows[] = {
    {"first embed, no tag", Layout::Untagged},
    {"re-embed, tag grows", Layout::Grows},
    {"re-embed, tag shrinks", Layout::Shrinks},
};

TEST(PowerCut, DuringTheCallLeavesTheOldOrTheNewSongAfterTrueTheNew) {
    test::TempDir work;
    LoopExt4Disk disk(work.path(), 48 * kMiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path copy = work.path() / "cut.img";
    const std::string mp3 = disk.file("song.mp3");
    std::mt19937 random(20261225);

    for (const PowerCutRow& row : kPowerCutRows) {
        SCOPED_TRACE(row.name);
        const auto [original, pictureBytes] = layoutFixture(row.layout, kAudioBytes);
        const std::string picture = work.write("cover.jpg", pictureBytes);
        const auto startOver = [&] {
            for (const std::string& name : test::entriesOf(disk.path())) {
                if (name != "lost+found") fs::remove_all(disk.path() / name);
            }
            test::writeFile(mp3, original);
            disk.settle();
        };

        // The call's length on this disk, from one left alone.
        startOver();
        double length = 0;
        {
            HostProcess host(mp3, picture);
            ASSERT_TRUE(host.waitForCall());
            const Clock::time_point start = Clock::now();
            ASSERT_EQ(host.waitForAnswer(), 't');
            length = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        const ByteVector expected = readFile(mp3);
        ASSERT_FALSE(expected == original);
        std::uniform_real_distribution<double> moment(0.0, length);

        int during = 0, old = 0, fresh = 0, damaged = 0, afterTrue = 0, newAfterTrue = 0;
        std::size_t mostBeside = 0;
        for (int cut = 0; cut < kCutsPerRow; ++cut) {
            startOver();
            HostProcess host(mp3, picture);
            ASSERT_TRUE(host.waitForCall());
            std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(moment(random)));
            host.pause();
            const bool returned = host.answered();
            disk.cutPower(copy);
            host.resume();
            const AfterTheCut inCall = replay(copy, work.path());
            EXPECT_TRUE(inCall.checked) << "e2fsck could not mend the disk";
            if (!returned) {
                ++during;
                old += inCall.mp3 == original;
                fresh += inCall.mp3 == expected;
                damaged += inCall.mp3 != original && inCall.mp3 != expected;
                mostBeside = std::max(mostBeside, inCall.beside.size());
            }
            // The moment the call answers.
            ASSERT_EQ(host.waitForAnswer(), 't');
            host.pause();
            disk.cutPower(copy);
            host.resume();
            const AfterTheCut answered = replay(copy, work.path());
            ++afterTrue;
            newAfterTrue += answered.mp3 == expected;
            EXPECT_EQ(answered.beside, std::vector<std::string>{}) << "after true";
        }
        char summary[256];
        std::snprintf(summary, sizeof summary,
                      "%d cuts during the call: %d old, %d new, %d damaged (at most %zu files beside); "
                      "%d of %d cuts right after true: the new song",
                      during, old, fresh, damaged, mostBeside, newAfterTrue, afterTrue);
        std::printf("[ %-22s ] %s\n", row.name, summary);
        EXPECT_EQ(damaged, 0) << summary;
        EXPECT_EQ(newAfterTrue, afterTrue) << summary;
        EXPECT_LE(mostBeside, 1u) << summary;
    }
}

#ifdef MP3COVER_PATH
// mp3cover's batch over the songs of one folder, which it makes durable in
// groups: cuts at random moments of the run leave every song old or new and
// every song already reported embedded new; a cut right after the run, every
// song new and nothing beside them.
TEST(PowerCut, DuringABatchLeavesEverySongOldOrNewAndThoseReportedNew) {
    constexpr int kSongs = 8;
    test::TempDir work;
    LoopExt4Disk disk(work.path(), 64 * kMiB);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path copy = work.path() / "cut.img";
    const auto [original, pictureBytes] = layoutFixture(Layout::Untagged, 2 * kMiB);
    const std::string picture = work.write("cover.jpg", pictureBytes);
    std::vector<std::string> names;
    std::vector<std::string> arguments = {"--force", "--quiet", picture};
    for (int i = 0; i < kSongs; ++i) {
        names.push_back("song" + std::to_string(i) + ".mp3");  // the listing is read word by word
        arguments.push_back(disk.file(names.back()));
    }
    const auto startOver = [&] {
        for (const std::string& name : test::entriesOf(disk.path())) {
            if (name != "lost+found") fs::remove_all(disk.path() / name);
        }
        for (const std::string& name : names) test::writeFile(disk.file(name), original);
        disk.settle();
    };

    startOver();
    const Clock::time_point start = Clock::now();
    {
        ToolProcess run(arguments);
        ASSERT_EQ(run.finish(), 0);
    }
    const double length = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const ByteVector expected = readFile(disk.file(names.front()));
    ASSERT_FALSE(expected == original);
    std::mt19937 random(20270104);
    std::uniform_real_distribution<double> moment(0.0, length);

    int cuts = 0, old = 0, fresh = 0, damaged = 0, reported = 0, reportedNotNew = 0, afterRun = 0, newAfterRun = 0;
    for (int cut = 0; cut < kCutsPerRow; ++cut) {
        startOver();
        ToolProcess run(arguments);
        std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(moment(random)));
        run.pause();
        const std::vector<std::string> done = embeddedIn(run.lines());
        disk.cutPower(copy);
        run.resume();
        const AfterTheCut inRun = replay(copy, work.path(), names);
        EXPECT_TRUE(inRun.checked) << "e2fsck could not mend the disk";
        ++cuts;
        reported += static_cast<int>(done.size());
        for (const std::string& name : names) {
            const ByteVector now = dumped(copy, name, work.path());
            old += now == original;
            fresh += now == expected;
            damaged += now != original && now != expected;
            if (std::find(done.begin(), done.end(), disk.file(name)) != done.end()) reportedNotNew += now != expected;
        }
        // The moment the run ends.
        ASSERT_EQ(run.finish(), 0);
        disk.cutPower(copy);
        const AfterTheCut ended = replay(copy, work.path(), names);
        for (const std::string& name : names) {
            ++afterRun;
            newAfterRun += dumped(copy, name, work.path()) == expected;
        }
        EXPECT_EQ(ended.beside, std::vector<std::string>{}) << "after the run";
    }
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "%d cuts during the run: songs %d old, %d new, %d damaged; %d reported, %d of them not new; "
                  "%d of %d songs new after the run",
                  cuts, old, fresh, damaged, reported, reportedNotNew, newAfterRun, afterRun);
    std::printf("[ batch of %d songs       ] %s\n", kSongs, summary);
    EXPECT_EQ(damaged, 0) << summary;
    EXPECT_EQ(reportedNotNew, 0) << summary;
    EXPECT_EQ(newAfterRun, afterRun) << summary;
}
#endif

}  // namespace
}  // namespace zaver::faults
