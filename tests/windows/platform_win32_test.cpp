// The Win32 platform layer on its own: what C streams do not give for free
// (switching between reading and writing, lengths past 4 GiB, a temporary
// file that cannot outlive its process).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "support/files.h"

using namespace zaver;
using namespace zaver::test;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(File& file, std::uint64_t from, std::size_t count) {
    std::string text(count, '\0');
    std::size_t got = 0;
    if (!file.seek(from) || !file.read(reinterpret_cast<std::uint8_t*>(text.data()), count, got)) return "<error>";
    text.resize(got);
    return text;
}

bool put(File& file, const std::string& text) {
    return file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string utf8Of(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A program built beside this one.
fs::path sibling(const wchar_t* name) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / name;
}

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class Win32File : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Win32File, OpensOnlyExistingFilesInTheTwoModes) {
    const std::string path = dir.write("song.mp3", patternBytes(10));
    EXPECT_NE(openUtf8(path.c_str(), "rb"), nullptr);
    EXPECT_NE(openUtf8(path.c_str(), "r+b"), nullptr);

    errno = 0;
    EXPECT_EQ(openUtf8(dir.file("missing.mp3").c_str(), "r+b"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(fs::u8path(dir.file("missing.mp3"))));  // nothing created

    for (const char* mode : {"wb", "ab", "r", "w+b", ""}) {
        errno = 0;
        EXPECT_EQ(openUtf8(path.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
    EXPECT_EQ(readFile(path), patternBytes(10));  // no mode truncated it

    for (const char* mode : {"rb", "r+b"}) EXPECT_EQ(openUtf8(utf8Of(dir.path()).c_str(), mode), nullptr) << mode;
}

TEST_F(Win32File, TellsWhatExists) {
    const std::string file = dir.write("a.jpg", {});
    EXPECT_TRUE(pathExists(file.c_str()));
    EXPECT_TRUE(pathExists(utf8Of(dir.path()).c_str()));
    EXPECT_FALSE(pathExists(dir.file("b.jpg").c_str()));
    EXPECT_FALSE(pathExists(""));
    EXPECT_FALSE(pathExists(nullptr));
}

// C streams need a seek or flush between reading and writing, and fflush on
// a reading stream drops its read-ahead; callers of File need neither rule.
TEST_F(Win32File, SwitchesBetweenReadingAndWritingWithoutLosingItsPlace) {
    const std::string path = dir.write("f.bin", {'a', 'b', 'c', 'd', 'e', 'f'});
    auto file = openUtf8(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::uint8_t byte = 0;
    std::size_t got = 0;
    ASSERT_TRUE(file->read(&byte, 1, got));  // fills the stream's buffer past 'a'
    EXPECT_TRUE(file->flush());
    ASSERT_TRUE(file->write(reinterpret_cast<const std::uint8_t*>("B"), 1));  // lands on 'b'
    ASSERT_TRUE(file->read(&byte, 1, got));
    EXPECT_EQ(byte, 'c');
    ASSERT_TRUE(put(*file, "DE"));
    std::uint64_t length = 0;
    ASSERT_TRUE(file->size(length));  // counts what is still buffered
    EXPECT_EQ(length, 6u);
    ASSERT_TRUE(put(*file, "FGH"));
    ASSERT_TRUE(file->size(length));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(bytesOf(*file, 0, 16), "aBcDEFGH");
    EXPECT_TRUE(file->close());
    EXPECT_EQ(readFile(path), (ByteVector{'a', 'B', 'c', 'D', 'E', 'F', 'G', 'H'}));
}

TEST_F(Win32File, TruncateTakesBufferedWritesIntoAccount) {
    const std::string path = dir.write("f.bin", {});
    auto file = openUtf8(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(put(*file, "0123456789"));
    ASSERT_TRUE(file->truncate(4));
    ASSERT_TRUE(file->reserve(7));
    EXPECT_TRUE(file->reserve(2));  // never shrinks
    EXPECT_TRUE(file->close());
    EXPECT_EQ(readFile(path), (ByteVector{'0', '1', '2', '3', 0, 0, 0}));
}

// Sizes and offsets past 4 GiB go through the 64-bit calls. The file is
// sparse under Wine on Linux, so this costs no disk.
TEST_F(Win32File, HandlesLengthsAndOffsetsBeyond4GiB) {
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    const std::string path = dir.write("big.mp3", {'I', 'D', '3'});
    auto file = openUtf8(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->truncate(k4GiB + 4096));
    std::uint64_t length = 0;
    ASSERT_TRUE(file->size(length));
    EXPECT_EQ(length, k4GiB + 4096);
    ASSERT_TRUE(file->seek(k4GiB + 5));
    ASSERT_TRUE(put(*file, "tail"));
    EXPECT_EQ(bytesOf(*file, k4GiB + 4, 6), std::string("\0tail\0", 6));
    EXPECT_EQ(bytesOf(*file, 0, 3), "ID3");  // not wrapped round to offset 5
    EXPECT_EQ(bytesOf(*file, k4GiB + 4094, 10), std::string(2, '\0'));
    ASSERT_TRUE(file->truncate(3));
    ASSERT_TRUE(file->size(length));
    EXPECT_EQ(length, 3u);
}

// Tests in this file point TMP and TEMP at a folder of their own.
class Win32TemporaryFile : public ::testing::Test {
protected:
    TempDir dir;
    const fs::path folder = dir.path() / "temp";
    void SetUp() override { fs::create_directory(folder); }
    ScopedEnv tmp{"TMP", dir.file("temp")};
    ScopedEnv temp{"TEMP", dir.file("temp")};
};

TEST_F(Win32TemporaryFile, LivesInTheTemporaryFolderUntilClosed) {
    auto first = openTemporaryFile();
    auto second = openTemporaryFile();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(entriesIn(folder), 2u);
    ASSERT_TRUE(put(*first, "first"));
    ASSERT_TRUE(put(*second, "second"));
    EXPECT_EQ(bytesOf(*first, 0, 16), "first");
    EXPECT_EQ(bytesOf(*second, 0, 16), "second");
    EXPECT_TRUE(first->close());
    second.reset();
    EXPECT_EQ(entriesIn(folder), 0u);
}

TEST_F(Win32TemporaryFile, GoesWhenItsProcessDiesHoldingIt) {
    // The helper opens one, writes to it and terminates without closing.
    std::wstring command = L"\"" + sibling(L"temp_holder.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 3u) << "the helper did not get as far as holding a temporary file";
    EXPECT_EQ(entriesIn(folder), 0u);
}

TEST_F(Win32TemporaryFile, FailsWithoutATemporaryFolder) {
    fs::remove(folder);
    EXPECT_EQ(openTemporaryFile(), nullptr);
}

}  // namespace
