// The Win32 platform layer on its own: switching between reading and
// writing, lengths past 4 GiB, a temporary file that cannot outlive its
// process, devices refused, long paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/path_win32.h"
#include "platform/volume_win32.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/time_limit.h"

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
    return file.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).ok();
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

    Status why;
    EXPECT_EQ(openUtf8(dir.file("missing.mp3").c_str(), "r+b", why), nullptr);
    EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(fs::u8path(dir.file("missing.mp3"))));  // nothing created

    for (const char* mode : {"wb", "ab", "r", "w+b", ""}) {
        EXPECT_EQ(openUtf8(path.c_str(), mode, why), nullptr) << mode;
        EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER)) << mode;
    }
    EXPECT_EQ(readFile(path), patternBytes(10));  // no mode truncated it

    // ERROR_DIRECTORY_NOT_SUPPORTED, which not every toolchain's headers name.
    for (const char* mode : {"rb", "r+b"}) {
        EXPECT_EQ(openUtf8(utf8Path(dir.path()).c_str(), mode, why), nullptr) << mode;
        EXPECT_EQ(why.code(), 336u) << mode;
    }
}

TEST_F(Win32File, TellsWhatExists) {
    const std::string file = dir.write("a.jpg", {});
    EXPECT_TRUE(pathExists(file.c_str()));
    EXPECT_TRUE(pathExists(utf8Path(dir.path()).c_str()));
    EXPECT_EQ(pathExists(dir.file("b.jpg").c_str()).code(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pathExists(dir.file("missing/b.jpg").c_str()).code(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(pathExists("").code(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(pathExists(nullptr).code(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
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

// Both copies of a rewrite go through views of their source: from wherever
// the source stands, across the views' boundaries, both positions moving on.
TEST_F(Win32File, CopiesBetweenFilesThroughViewsOfTheSource) {
    constexpr std::size_t kLength = (std::size_t{16} << 20) * 2 + 12345;  // three views
    const ByteVector content = patternBytes(kLength, 7);
    auto source = openUtf8(dir.write("source.bin", content).c_str(), "rb");
    const std::string targetPath = dir.write("target.bin", ByteVector(10, 0xEE));
    auto target = openUtf8(targetPath.c_str(), "r+b");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);

    constexpr std::uint64_t kFrom = 70000;  // not on the allocation granularity
    ASSERT_TRUE(source->seek(kFrom));
    ASSERT_TRUE(target->seek(3));
    std::uint64_t copied = 0;
    Status why;
    ASSERT_EQ(target->copyFrom(*source, kLength - kFrom - 5, copied, why), File::KernelCopy::done);
    EXPECT_EQ(copied, kLength - kFrom - 5);
    ASSERT_TRUE(put(*target, "|"));
    std::uint8_t rest[8];
    std::size_t got = 0;
    ASSERT_TRUE(source->read(rest, sizeof rest, got));
    EXPECT_EQ(got, 5u);  // the source moved on by what was copied
    ASSERT_TRUE(target->close());
    const ByteVector written = readFile(targetPath);
    ASSERT_EQ(written.size(), 3 + (kLength - kFrom - 5) + 1);
    EXPECT_EQ(ByteVector(written.begin(), written.begin() + 3), ByteVector(3, 0xEE));
    EXPECT_TRUE(std::equal(content.begin() + kFrom, content.end() - 5, written.begin() + 3));
    EXPECT_EQ(written.back(), '|');

    // Into the temporary file as well, where the audio goes first.
    auto temporary = openTemporaryFile();
    ASSERT_NE(temporary, nullptr);
    ASSERT_TRUE(source->seek(kFrom));
    ASSERT_EQ(temporary->copyFrom(*source, kLength - kFrom, copied, why), File::KernelCopy::done);
    EXPECT_EQ(copied, kLength - kFrom);
    ByteVector back(kLength - kFrom);
    ASSERT_TRUE(temporary->seek(0));
    ASSERT_TRUE(temporary->read(back.data(), back.size(), got));
    EXPECT_EQ(got, back.size());
    EXPECT_TRUE(std::equal(content.begin() + kFrom, content.end(), back.begin()));

    // A source that ends before `count` bytes is a failure, not a short copy;
    // so is a write that is refused.
    target = openUtf8(targetPath.c_str(), "r+b");
    ASSERT_TRUE(source->seek(kLength - 4));
    EXPECT_EQ(target->copyFrom(*source, 5, copied, why), File::KernelCopy::failed);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_READ_FAULT));
    auto readOnly = openUtf8(targetPath.c_str(), "rb");
    ASSERT_TRUE(source->seek(0));
    EXPECT_EQ(readOnly->copyFrom(*source, 100, copied, why), File::KernelCopy::failed);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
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

// Which file a handle holds, whatever name reached it: a new version
// renamed over the path is another file.
TEST_F(Win32File, TellsFilesApartByIdentity) {
    const std::string first = dir.write("song.mp3", {'f', 'i', 'r', 's', 't'});
    const std::string second = dir.write("next.mp3", {'n', 'e', 'x', 't'});
    FileIdentity a, again, b, renamed;
    {
        auto file = openUtf8(first.c_str(), "rb");
        auto same = openUtf8(first.c_str(), "r+b");
        auto other = openUtf8(second.c_str(), "rb");
        ASSERT_TRUE(file && same && other);
        ASSERT_TRUE(file->identity(a) && same->identity(again) && other->identity(b));
    }
    ASSERT_NE(MoveFileExW(fs::u8path(second).c_str(), fs::u8path(first).c_str(), MOVEFILE_REPLACE_EXISTING), 0);
    auto file = openUtf8(first.c_str(), "rb");
    ASSERT_TRUE(file && file->identity(renamed));
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_EQ(renamed, b);
}

// The open for update shares reading but not writing: a second writer
// (another call) meets a sharing violation, readers still get in.
TEST_F(Win32File, OpenForUpdateKeepsOtherWritersOut) {
    const std::string path = dir.write("song.mp3", {'c', 'o', 'n', 't', 'e', 'n', 't'});
    auto writer = openUtf8(path.c_str(), "r+b");
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->lockForUpdate());
    Status why;
    auto second = openUtf8(path.c_str(), "r+b", why);
    EXPECT_FALSE(second);
    EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    auto reader = openUtf8(path.c_str(), "rb");
    ASSERT_TRUE(reader);
    EXPECT_EQ(bytesOf(*reader, 0, 7), "content");
    // A disk under Wine (or NTFS) overwrites in place: no room is asked for.
    EXPECT_TRUE(writer->roomToOverwrite(std::uint64_t{1} << 50));
}

TEST(Win32Volume, TellsVolumesThatCopyOnWrite) {
    constexpr unsigned long kBlockRefcounting = 0x08000000;
    struct Case {
        const wchar_t* name;
        unsigned long flags;
        bool copies;
    };
    const Case cases[] = {
        {L"NTFS", 0x00000006, false},   {L"FAT32", 0, false},     {L"exFAT", 0, false},
        {L"ReFS", 0, true},             {L"REFS", 0, true},       {L"Btrfs", 0, true},
        {L"NTFS", kBlockRefcounting, true}, {L"", 0, false},       {L"ReFSx", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.name).string());
        EXPECT_EQ(copiesOnWrite(c.name, c.flags), c.copies);
    }
}

TEST(Win32Path, TellsDevicesByName) {
    const wchar_t* devices[] = {
        L"aux.mp3", L"C:\\Music\\aux.mp3", L"C:/Music/AUX.MP3", L"com1.mp3", L"COM9", L"lpt1.txt",
        L"Lpt9.jpg", L"nul", L"NUL.png", L"CON", L"conin$", L"CONOUT$", L"C:nul", L"con .txt", L"aux.tar.gz",
        L"nul:", L"com\u00B9.mp3", L"\\\\.\\COM1", L"\\\\.\\nul", L"\\\\.\\C:", L"\\\\.\\PhysicalDrive0",
        L"\\\\?\\C:",
        // Trailing separators, dots and spaces, which the system takes away.
        L"nul.", L"C:\\Music\\aux\\.", L"C:\\Music\\aux.\\", L"com1 ", L"C:aux\\.", L"nul\\",
        // The namespaces by every spelling: \\.\ and \\?\ with either separator, and \??\.
        L"\\\\.\\COM1\\", L"\\\\.\\COM1\\.", L"\\\\.\\COM1.", L"\\\\.\\com1 ", L"//./COM1", L"\\/.\\COM1",
        L"//./PhysicalDrive0", L"//?/C:", L"\\\\?\\C:\\", L"\\\\.\\C:\\..\\COM1", L"\\\\.\\", L"\\\\.", L"\\\\?",
        L"\\??\\C:", L"\\??\\COM1", L"\\??\\PhysicalDrive0", L"\\??\\c:\\", L"/\?\?/COM1",
        L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}", L"\\\\.\\CdRom0", L"\\\\.\\mailslot\\x",
        // Global and GLOBALROOT lead to the same devices.
        L"\\\\.\\Global\\COM1", L"\\\\?\\GLOBAL\\C:", L"\\\\?\\GLOBALROOT\\??\\COM1",
        L"\\\\.\\GLOBALROOT\\Device\\Serial0", L"\\\\.\\globalroot\\device\\harddiskvolume1",
        L"\\\\?\\GLOBALROOT\\GLOBAL??\\C:", L"\\\\?\\GLOBALROOT", L"\\??\\GLOBALROOT\\Device\\Null",
        L"\\??\\Global\\GLOBALROOT\\Device\\Serial0\\",
    };
    for (const wchar_t* path : devices) EXPECT_TRUE(namesDevice(path)) << fs::path(path).string();

    const wchar_t* files[] = {
        L"song.mp3", L"C:\\Music\\auxiliary.mp3", L"com10.mp3", L"com0.mp3", L"lpt.mp3", L"connie.mp3",
        L"nul_song.mp3", L"my nul.mp3", L"C:\\aux\\song.mp3", L"\\\\.\\pipe\\player",
        L"C:\\Music\\aux\\..\\song.mp3", L"C:\\Music\\aux\\..", L"C:", L".", L"\\\\.x\\share\\song.mp3",
        // Behind \\?\ and \??\ names are taken literally, so a file may be called so.
        L"\\\\?\\C:\\Music\\aux.mp3", L"\\??\\C:\\Music\\aux.mp3", L"",
        // Into a file system by each namespace.
        L"\\\\.\\C:\\Music\\song.mp3", L"//?/C:/Music/song.mp3", L"\\??\\C:\\Music\\song.mp3",
        L"\\\\?\\UNC\\server\\share\\song.mp3", L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\song.mp3",
        L"\\\\.\\Global\\C:\\song.mp3", L"\\\\?\\GLOBALROOT\\??\\C:\\song.mp3",
        L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\song.mp3",
    };
    for (const wchar_t* path : files) EXPECT_FALSE(namesDevice(path)) << fs::path(path).string();
}

TEST(Win32Path, GivesPathsWhoseFullFormIsLongThePrefix) {
    const std::wstring a(120, L'a');
    const std::wstring b(120, L'b');
    // Relative forms are made full against the current folder, which the
    // test takes from the system as the layer does.
    const std::wstring here = fs::current_path().wstring();
    ASSERT_GE(here.size(), 3u);
    ASSERT_EQ(here[1], L':');
    const std::wstring drive = here.substr(0, 2);
    const std::wstring below = here.back() == L'\\' ? here : here + L"\\";
    // Short enough alone, long once the current folder is in front.
    const std::wstring almost(MAX_PATH - 10, L'n');
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        // Short paths stay as they are, whatever their form.
        {L"C:\\Music\\song.mp3", L"C:\\Music\\song.mp3"},
        {L"C:/Music/./song.mp3", L"C:/Music/./song.mp3"},
        {L"song.mp3", L"song.mp3"},
        {L"..\\Music\\song.mp3", L"..\\Music\\song.mp3"},
        {drive + L"song.mp3", drive + L"song.mp3"},
        {L"\\Music\\song.mp3", L"\\Music\\song.mp3"},
        // The limit counts the terminator: 259 characters pass, 260 do not.
        {L"C:\\" + std::wstring(250, L'x') + L"\\a.mp3", L"C:\\" + std::wstring(250, L'x') + L"\\a.mp3"},
        {L"C:\\" + std::wstring(250, L'x') + L"\\ab.mp3",
         L"\\\\?\\C:\\" + std::wstring(250, L'x') + L"\\ab.mp3"},
        // Made full: no / and no . or .. survive behind the prefix.
        {L"C:/Music/" + a + L"/./" + b + L"/../" + b + L"/song.mp3",
         L"\\\\?\\C:\\Music\\" + a + L"\\" + b + L"\\song.mp3"},
        {L"d:\\" + a + L"\\" + b + L"\\" + a, L"\\\\?\\d:\\" + a + L"\\" + b + L"\\" + a},
        {L"\\\\server\\share\\" + a + L"\\" + b + L"\\song.mp3",
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b + L"\\song.mp3"},
        {L"//server/share/" + a + L"/" + b + L"/song.mp3",
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b + L"\\song.mp3"},
        // Relative, drive-relative and rooted: the current folder or drive in front.
        {a + L"\\" + b + L"\\" + a + L".mp3", L"\\\\?\\" + below + a + L"\\" + b + L"\\" + a + L".mp3"},
        {a + L"/./" + b + L"/../" + b + L"/" + a, L"\\\\?\\" + below + a + L"\\" + b + L"\\" + a},
        {almost, L"\\\\?\\" + below + almost},
        {drive + almost, L"\\\\?\\" + below + almost},
        {drive + a + L"\\" + b + L"\\song.mp3", L"\\\\?\\" + below + a + L"\\" + b + L"\\song.mp3"},
        {L"\\" + a + L"\\" + b + L"\\" + a + L".mp3", L"\\\\?\\" + drive + L"\\" + a + L"\\" + b + L"\\" + a + L".mp3"},
        {L"/" + a + L"/" + b + L"/" + a, L"\\\\?\\" + drive + L"\\" + a + L"\\" + b + L"\\" + a},
        // Already in a namespace of its own: as it is.
        {L"\\\\?\\C:\\" + a + L"\\" + b + L"\\song.mp3", L"\\\\?\\C:\\" + a + L"\\" + b + L"\\song.mp3"},
        {L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b,
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b},
        {L"\\\\.\\C:\\" + a + L"\\" + b + L"\\song.mp3", L"\\\\.\\C:\\" + a + L"\\" + b + L"\\song.mp3"},
        {L"\\??\\C:\\" + a + L"\\" + b + L"\\song.mp3", L"\\??\\C:\\" + a + L"\\" + b + L"\\song.mp3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs::path(longPathForm(c.in)), fs::path(c.out)) << fs::path(c.in).string();
    }
}

// A device or a pipe is refused before any read, and at once: a read from
// aux or com1 would wait forever for input that never comes.
TEST_F(Win32File, RefusesDevicesAndPipesAtOnce) {
    const std::wstring pipeName = L"\\\\.\\pipe\\zaver-test-" + std::to_wstring(GetCurrentProcessId());
    // One instance for each of the two opens.
    HANDLE pipes[2];
    for (HANDLE& pipe : pipes) {
        pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 4096, 4096, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    struct Case {
        std::string path;
        DWORD error;
    };
    const DWORD device = ERROR_BAD_DEVICE;
    const Case cases[] = {
        {dir.file("aux.mp3"), device}, {dir.file("com1.mp3"), device}, {dir.file("COM9.MP3"), device},
        {dir.file("lpt1.jpg"), device}, {"nul", device},                {"CON", device},
        {"conin$", device},            {"\\\\.\\nul", device},          {"\\\\.\\COM1", device},
        // Other spellings of devices and volumes, refused by name too.
        {"\\\\.\\COM1\\", device}, {"//./COM1", device}, {"\\\\?\\GLOBALROOT\\??\\COM1", device},
        {"\\\\.\\GLOBALROOT\\Device\\Serial0", device}, {"\\??\\C:", device}, {"\\\\.\\C:\\..\\nul", device},
        {utf8Path(fs::path(pipeName)), ERROR_SEEK_ON_DEVICE},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"rb", "r+b"}) {
            SCOPED_TRACE(c.path + " " + mode);
            const std::string path = c.path;
            const std::string openMode = mode;
            const auto refused = finishedWithin(std::chrono::seconds(60), [path, openMode] {
                Status why;
                const bool opened = openUtf8(path.c_str(), openMode.c_str(), why) != nullptr;
                return opened ? 0u : why.code();
            });
            ASSERT_TRUE(refused.has_value()) << "the open blocked";
            EXPECT_EQ(*refused, static_cast<std::uint32_t>(c.error));
        }
    }
    for (HANDLE pipe : pipes) CloseHandle(pipe);
}

// Wine does not enforce MAX_PATH, so this shows that the prefixed form
// reaches the right file: a / or a .. behind \\?\ would not.
TEST_F(Win32File, OpensAFileByAPathOfThreeHundredCharacters) {
    const fs::path deep = dir.path() / std::wstring(100, L'a') / std::wstring(100, L'b');
    fs::create_directories(deep);
    const fs::path file = deep / (std::wstring(100, L'c') + L".mp3");
    writeFile(utf8Path(file), patternBytes(10));
    const std::string path = utf8Path(dir.path()) + "/" + std::string(100, 'a') + "/./" + std::string(100, 'b') +
                             "/../" + std::string(100, 'b') + "/" + std::string(100, 'c') + ".mp3";
    ASSERT_GE(path.size(), 300u);
    EXPECT_TRUE(pathExists(path.c_str()));
    auto opened = openUtf8(path.c_str(), "r+b");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(put(*opened, "new"));
    EXPECT_TRUE(opened->close());
    EXPECT_EQ(bytesOf(*openUtf8(utf8Path(file).c_str(), "rb"), 0, 4), std::string("new\x03"));
}

// The same through a relative path: made full against the current folder
// before it is prefixed.
TEST_F(Win32File, OpensAFileByARelativePathOfThreeHundredCharacters) {
    const fs::path deep = dir.path() / std::wstring(100, L'a') / std::wstring(100, L'b');
    fs::create_directories(deep);
    const fs::path file = deep / (std::wstring(100, L'c') + L".mp3");
    writeFile(utf8Path(file), patternBytes(10));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const std::string path = std::string(100, 'a') + "/./" + std::string(100, 'b') + "/../" + std::string(100, 'b') +
                             "/" + std::string(100, 'c') + ".mp3";
    const bool exists = pathExists(path.c_str()).ok();
    auto opened = openUtf8(path.c_str(), "r+b");
    const bool written = opened && put(*opened, "new") && opened->close();
    fs::current_path(before);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(written);
    EXPECT_EQ(bytesOf(*openUtf8(utf8Path(file).c_str(), "rb"), 0, 4), std::string("new\x03"));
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
    Status why;
    EXPECT_EQ(openTemporaryFile(why), nullptr);
    EXPECT_EQ(why.code(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
