// The DLL under Wine meets the file system's refusals: a disk that fills up
// (the temporary folder's, and the MP3's), a read-only MP3, no temporary
// folder. The disks are tmpfs mounts that the test run makes beforehand
// (small_disk.sh) in the folder named by ZAVER_TEST_DISKS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace {

using namespace zaver::test;
namespace fs = std::filesystem;

// The UTF-8 path of the test disk `name`, or none when it was not mounted.
std::string testDisk(const char* name) {
    const char* folder = std::getenv("ZAVER_TEST_DISKS");
    if (folder == nullptr) return {};
    const std::string disk = std::string(folder) + "/" + name;
    return fs::exists(fs::u8path(disk) / ".mounted") ? disk : std::string();
}

class FullDiskOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        diskUtf8_ = testDisk("small-disk");
        if (diskUtf8_.empty()) GTEST_SKIP() << "no small disk: mounting one needs root";
        disk_ = fs::u8path(diskUtf8_);
        before_ = entriesOf(disk_);
    }
    void TearDown() override {
        if (disk_.empty()) return;
        for (const auto& name : entriesOf(disk_)) {
            if (name != ".mounted") fs::remove_all(disk_ / name);
        }
    }

    std::string diskUtf8_;
    fs::path disk_;
    std::vector<std::string> before_;
    TempDir dir_;
};

TEST_F(FullDiskOnWindows, TemporaryFolderFillsUp) {
    ScopedTempFolder temporary(disk_);
    const ByteVector original = concat({tag(3, frame23("TIT2", concat({{0x00}, bytes("Title")})), 100), fakeAudio(1536 * 1024)});
    const std::string mp3 = dir_.write("song.mp3", original);
    const std::string picture = dir_.write("cover.jpg", patternBytes(20 * 1024));
    secondName(mp3);  // in place, through the temporary file

    EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
    EXPECT_EQ(readFile(mp3), original);
    EXPECT_EQ(entriesOf(disk_), before_);
}

TEST_F(FullDiskOnWindows, Mp3DiskFillsUp) {
    ScopedTempFolder temporary(dir_.path());
    // About 1.1 MiB of new file where 700 KiB of old file stand on a 1 MiB disk.
    const ByteVector original = concat({tag(3, frame23("TIT2", concat({{0x00}, bytes("Title")})), 100), fakeAudio(700 * 1024)});
    const std::string mp3Utf8 = diskUtf8_ + "/song.mp3";
    writeFile(mp3Utf8, original);
    const std::string picture = dir_.write("cover.jpg", patternBytes(400 * 1024));

    EXPECT_FALSE(setMp3CoverArt(mp3Utf8.c_str(), picture.c_str()));
    EXPECT_EQ(readFile(mp3Utf8), original);
    EXPECT_TRUE(entriesOf(dir_.path()).size() == 1) << "the temporary file was left behind";
}

ByteVector smallMp3() { return concat({tag(3, frame23("TIT2", concat({{0x00}, bytes("Title")})), 100), fakeAudio(50000)}); }

TEST(FileFaultsOnWindows, ReadOnlyMp3) {
    TempDir dir;
    const ByteVector original = smallMp3();
    const std::string mp3 = dir.write("song.mp3", original);
    const std::string picture = dir.write("cover.jpg", patternBytes(3000));
    const std::wstring wide = fs::u8path(mp3).wstring();
    ASSERT_NE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    // Refused whoever runs it: under Wine even a process run as root.
    EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readFile(mp3), original);
}

// On a read-only mount, which no caller can write, whatever its rights.
TEST(FileFaultsOnWindows, Mp3OnAReadOnlyDisk) {
    const std::string disk = testDisk("read-only-disk");
    if (disk.empty()) GTEST_SKIP() << "no read-only disk: mounting one needs root";
    TempDir temporaryFolder;
    ScopedTempFolder temporary(temporaryFolder.path());
    const std::string mp3 = disk + "/song.mp3";
    const std::string picture = disk + "/cover.jpg";
    const ByteVector original = readFile(mp3);

    EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
    EXPECT_EQ(readFile(mp3), original);
    EXPECT_TRUE(entriesOf(temporaryFolder.path()).empty());
}

TEST(FileFaultsOnWindows, NoTemporaryFolder) {
    TempDir dir;
    const ByteVector original = smallMp3();
    const std::string mp3 = dir.write("song.mp3", original);
    const std::string picture = dir.write("cover.jpg", patternBytes(3000));
    secondName(mp3);  // in place, through the temporary file
    ScopedTempFolder temporary(dir.path() / "missing");

    EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), picture.c_str()));
    EXPECT_EQ(readFile(mp3), original);
}

}  // namespace
