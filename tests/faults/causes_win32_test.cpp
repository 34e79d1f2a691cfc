// After false, GetLastError() says why, as a host that loads the DLL reads it
// right after the call: one row per cause of the library's table, each with
// the MP3 byte for byte as it was; after true, ERROR_SUCCESS. The disks are
// tmpfs mounts that the test run makes beforehand (small_disk.sh) in the
// folder named by ZAVER_TEST_DISKS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "embed_fixtures.h"
#include "import_points_win32.h"
#include "range_lock_win32.h"
#include "support/file_holder_win32.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readFile;

// ERROR_DIRECTORY_NOT_SUPPORTED, which not every toolchain's headers name.
constexpr DWORD kDirectoryNotSupported = 336;
// Never a code the library sets: a call that leaves the last error alone shows.
constexpr DWORD kUntouched = 0x2000'1234;

using SetMp3CoverArt = bool(__stdcall*)(const char*, const char*);

fs::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return fs::path(name).parent_path();
}

// The DLL as a host loads it: by file name, the export by its name.
class Dll {
public:
    Dll() : module_(LoadLibraryW((programFolder() / L"ZaVerEr3EzoRavad.dll").c_str())) {
        if (module_ != nullptr) {
            function_ = reinterpret_cast<SetMp3CoverArt>(
                reinterpret_cast<void*>(GetProcAddress(module_, "_setMp3CoverArt@8")));
        }
    }
    ~Dll() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    SetMp3CoverArt function() const { return function_; }

private:
    HMODULE module_;
    SetMp3CoverArt function_ = nullptr;
};

struct Answer {
    bool result = true;
    DWORD error = 0;
};

SetMp3CoverArt theExport() {
    static const Dll dll;
    return dll.function();
}

Answer call(const char* mp3, const char* picture) {
    SetLastError(kUntouched);
    const bool result = theExport()(mp3, picture);
    const DWORD error = GetLastError();
    return {result, error};
}

Answer call(const std::string& mp3, const std::string& picture) { return call(mp3.c_str(), picture.c_str()); }

// The UTF-8 path of the test disk `name`, or none when it was not mounted.
std::string testDisk(const char* name) {
    const char* folder = std::getenv("ZAVER_TEST_DISKS");
    if (folder == nullptr) return {};
    const std::string disk = std::string(folder) + "/" + name;
    return fs::exists(fs::u8path(disk) / ".mounted") ? disk : std::string();
}

class Causes;

struct CauseCase {
    const char* name;
    DWORD error;
    // Makes the cause and calls; none, with `skipped` set, where the cause
    // cannot be made here.
    std::function<std::optional<Answer>(Causes&)> run;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class Causes : public ::testing::TestWithParam<CauseCase> {
public:
    std::string mp3;
    std::string picture;
    test::ByteVector original = taggedMp3(64 * 1024);
    std::string skipped;
    test::TempDir work;
    test::TempDir temporary;
    std::optional<test::ScopedTempFolder> temporaryFolder;
    std::string smallDisk;  // emptied of the row's files afterwards
    // Where the code is the system's own, as the row finds it out.
    std::optional<DWORD> systemsCode;

protected:
    void SetUp() override {
        ASSERT_NE(theExport(), nullptr) << "the DLL or its export was not found";
        temporaryFolder.emplace(temporary.path());
        mp3 = work.write("song.mp3", original);
        picture = work.write("cover.jpg", patternBytes(3000));
    }
    void TearDown() override {
        if (smallDisk.empty()) return;
        for (const auto& name : test::entriesOf(fs::u8path(smallDisk))) {
            if (name != ".mounted") fs::remove_all(fs::u8path(smallDisk) / name);
        }
    }
};

TEST_P(Causes, FalseWithTheCodeAndTheMp3AsItWas) {
    ::testing::internal::CaptureStderr();
    const std::optional<Answer> answer = GetParam().run(*this);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    if (!answer) GTEST_SKIP() << skipped;
    EXPECT_FALSE(answer->result);
    EXPECT_EQ(answer->error, systemsCode.value_or(GetParam().error)) << messages;
    if (!mp3.empty()) {
        EXPECT_EQ(readFile(mp3), original);
    }
    EXPECT_TRUE(test::entriesOf(temporary.path()).empty());
}

std::optional<Answer> onSmallDisk(Causes& t, bool forTheMp3) {
    t.smallDisk = testDisk("small-disk");
    if (t.smallDisk.empty()) {
        t.skipped = "no small disk: mounting one needs root";
        return std::nullopt;
    }
    if (forTheMp3) {
        // About 1.5 MiB of new file where 64 KiB of old file stand on a 1 MiB disk.
        t.mp3 = t.smallDisk + "/song.mp3";
        test::writeFile(t.mp3, t.original);
        t.picture = t.work.write("big.jpg", patternBytes(1500 * 1024));
    } else {
        t.temporaryFolder.reset();
        t.temporaryFolder.emplace(fs::u8path(t.smallDisk));
        t.original = taggedMp3(1536 * 1024);
        test::writeFile(t.mp3, t.original);
        test::secondName(t.mp3);
    }
    return call(t.mp3, t.picture);
}

// A song with a second name is rewritten in place, through the temporary
// file.
std::optional<Answer> withTemporaryFolder(Causes& t, const fs::path& folder) {
    test::secondName(t.mp3);
    t.temporaryFolder.reset();
    t.temporaryFolder.emplace(folder);
    return call(t.mp3, t.picture);
}

// A picture given as the MP3 (the host swapped the two arguments): the song
// is given as the picture.
std::optional<Answer> pictureAsTheMp3(Causes& t, const test::ByteVector& picture) {
    const std::string song = t.mp3;
    t.original = test::concat({picture, patternBytes(500)});
    t.mp3 = t.work.write("front.img", t.original);
    return call(t.mp3, song);
}

// The MP3 given again as the picture through a link; none, with `skipped`
// set, where the file system makes none.
std::optional<Answer> linkToTheMp3AsThePicture(Causes& t, bool symbolic) {
    const fs::path link = fs::u8path(t.work.file(symbolic ? "cover-link.jpg" : "cover-hard.jpg"));
    std::error_code failed;
    if (symbolic) {
        fs::create_symlink(fs::u8path(t.mp3), link, failed);
    } else {
        fs::create_hard_link(fs::u8path(t.mp3), link, failed);
    }
    if (failed) {
        t.skipped = "no link here: " + failed.message();
        return std::nullopt;
    }
    return call(t.mp3, test::utf8Path(link));
}

const CauseCase kCauses[] = {
    {"MissingMp3", ERROR_FILE_NOT_FOUND, [](Causes& t) { return call(t.work.file("missing.mp3"), t.picture); }},
    {"Mp3InAMissingFolder", ERROR_PATH_NOT_FOUND,
     [](Causes& t) { return call(t.work.file("missing/song.mp3"), t.picture); }},
    {"MissingPicture", ERROR_FILE_NOT_FOUND, [](Causes& t) { return call(t.mp3, t.work.file("missing.jpg")); }},
    {"NullMp3", ERROR_INVALID_PARAMETER, [](Causes& t) { return call(nullptr, t.picture.c_str()); }},
    {"NullPicture", ERROR_INVALID_PARAMETER, [](Causes& t) { return call(t.mp3.c_str(), nullptr); }},
    {"EmptyMp3", ERROR_INVALID_PARAMETER, [](Causes& t) { return call("", t.picture); }},
    {"EmptyPicture", ERROR_INVALID_PARAMETER, [](Causes& t) { return call(t.mp3, ""); }},
    // A song is never tagged into a picture, nor into itself.
    {"PngAsTheMp3", ERROR_INVALID_PARAMETER,
     [](Causes& t) { return pictureAsTheMp3(t, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}); }},
    {"JpegAsTheMp3", ERROR_INVALID_PARAMETER, [](Causes& t) { return pictureAsTheMp3(t, {0xFF, 0xD8, 0xFF, 0xE0}); }},
    {"Gif87aAsTheMp3", ERROR_INVALID_PARAMETER, [](Causes& t) { return pictureAsTheMp3(t, test::bytes("GIF87a")); }},
    {"Gif89aAsTheMp3", ERROR_INVALID_PARAMETER, [](Causes& t) { return pictureAsTheMp3(t, test::bytes("GIF89a")); }},
    {"WebpAsTheMp3", ERROR_INVALID_PARAMETER,
     [](Causes& t) { return pictureAsTheMp3(t, test::bytes("RIFF\x24\x00\x00\x00WEBPVP8 ")); }},
    {"SamePathTwice", ERROR_INVALID_PARAMETER, [](Causes& t) { return call(t.mp3, t.mp3); }},
    // Another case, a dot folder and forward slashes: the same file to Windows.
    {"TheMp3ByASecondSpellingAsThePicture", ERROR_INVALID_PARAMETER,
     [](Causes& t) {
         const std::string spelling = test::utf8Path(t.work.path()) + "/./SONG.MP3";
         return call(t.mp3, spelling);
     }},
    {"SymbolicLinkToTheMp3AsThePicture", ERROR_INVALID_PARAMETER,
     [](Causes& t) { return linkToTheMp3AsThePicture(t, true); }},
    {"HardLinkToTheMp3AsThePicture", ERROR_INVALID_PARAMETER,
     [](Causes& t) { return linkToTheMp3AsThePicture(t, false); }},
    {"ReadOnlyMp3", ERROR_ACCESS_DENIED,
     [](Causes& t) {
         const std::wstring wide = fs::u8path(t.mp3).wstring();
         SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
         const Answer answer = call(t.mp3, t.picture);
         SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
         return answer;
     }},
    // Windows says ERROR_WRITE_PROTECT of a write-protected medium; Wine,
    // of a read-only mount, ERROR_ACCESS_DENIED.
    {"Mp3OnAReadOnlyDisk", ERROR_ACCESS_DENIED,
     [](Causes& t) -> std::optional<Answer> {
         const std::string disk = testDisk("read-only-disk");
         if (disk.empty()) {
             t.skipped = "no read-only disk: mounting one needs root";
             return std::nullopt;
         }
         t.mp3 = disk + "/song.mp3";
         t.original = readFile(t.mp3);
         return call(t.mp3, disk + "/cover.jpg");
     }},
    {"Mp3HeldWithoutSharing", ERROR_SHARING_VIOLATION,
     [](Causes& t) {
         const test::FileHolder holder(fs::u8path(t.mp3), GENERIC_READ, FILE_SHARE_READ);
         EXPECT_TRUE(holder.holding());
         return call(t.mp3, t.picture);
     }},
    // A reader that shares only reading gets the song the moment the call
    // lets it go (tried before each of the DLL's kernel32 calls from its
    // first write on): the call can neither replace the song nor write it.
    {"Mp3TakenDuringTheCallByAReaderSharingReadOnly", ERROR_SHARING_VIOLATION,
     [](Causes& t) -> std::optional<Answer> {
         if (!installImportPoints(GetModuleHandleW(L"ZaVerEr3EzoRavad.dll"), "kernel32.dll")) {
             t.skipped = "the DLL's kernel32 imports not found";
             return std::nullopt;
         }
         t.picture = t.work.write("big.jpg", patternBytes(200 * 1024));
         const std::wstring song = fs::u8path(t.mp3).wstring();
         HANDLE reader = INVALID_HANDLE_VALUE;
         bool writing = false;
         armImportPoints([&](const char* function) {
             writing = writing || std::strcmp(function, "WriteFile") == 0;
             if (!writing || reader != INVALID_HANDLE_VALUE) return;
             reader = CreateFileW(song.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         });
         const Answer answer = call(t.mp3, t.picture);
         disarmImportPoints();
         if (reader == INVALID_HANDLE_VALUE) {
             t.skipped = "the DLL held the song for writing until it returned";
             return std::nullopt;
         }
         CloseHandle(reader);
         return answer;
     }},
    {"AnotherCallRewritingTheMp3", ERROR_SHARING_VIOLATION,
     [](Causes& t) {
         // Held as a call's open for update holds it: writing, sharing no writing.
         const test::FileHolder holder(fs::u8path(t.mp3), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE);
         EXPECT_TRUE(holder.holding());
         return call(t.mp3, t.picture);
     }},
    {"ByteRangeLockedByAnotherProgram", ERROR_LOCK_VIOLATION,
     [](Causes& t) {
         const RangeLock lock(fs::u8path(t.mp3), {"in the audio", 5000, 5010}, false);
         EXPECT_TRUE(lock.held());
         return call(t.mp3, t.picture);
     }},
    {"FolderAsMp3", kDirectoryNotSupported, [](Causes& t) { return call(test::utf8Path(t.work.path()), t.picture); }},
    {"FolderAsPicture", kDirectoryNotSupported, [](Causes& t) { return call(t.mp3, test::utf8Path(t.work.path())); }},
    {"DeviceNameAsMp3", ERROR_BAD_DEVICE, [](Causes& t) { return call(t.work.file("aux.mp3"), t.picture); }},
    {"DeviceAsPicture", ERROR_BAD_DEVICE, [](Causes& t) { return call(t.mp3, "nul"); }},
    // Device paths whose existence the system answers for in its own way
    // (Wine: ERROR_BAD_DEV_TYPE): a device all the same.
    {"NulDevicePath", ERROR_BAD_DEVICE, [](Causes& t) { return call("\\\\.\\NUL", t.picture); }},
    {"DriveAsADevice", ERROR_BAD_DEVICE, [](Causes& t) { return call("\\\\.\\C:", t.picture); }},
    {"DriveInTheLongPathNamespace", ERROR_BAD_DEVICE, [](Causes& t) { return call("\\\\?\\C:", t.picture); }},
    {"PhysicalDrive", ERROR_BAD_DEVICE, [](Causes& t) { return call("\\\\.\\PhysicalDrive0", t.picture); }},
    {"DeviceByItsNtName", ERROR_BAD_DEVICE,
     [](Causes& t) { return call("\\\\?\\GLOBALROOT\\Device\\Null", t.picture); }},
    {"DevicePathAsPicture", ERROR_BAD_DEVICE, [](Causes& t) { return call(t.mp3, "\\\\.\\PhysicalDrive0"); }},
    // A name Windows allows no file to have: the system's ERROR_INVALID_NAME.
    {"AsteriskInTheName", ERROR_INVALID_NAME, [](Causes& t) { return call(t.work.file("so*ng.mp3"), t.picture); }},
    {"LessThanInTheName", ERROR_INVALID_NAME, [](Causes& t) { return call(t.work.file("so<ng.mp3"), t.picture); }},
    {"BarInThePicturesName", ERROR_INVALID_NAME, [](Causes& t) { return call(t.mp3, t.work.file("co|ver.jpg")); }},
    {"PipeAsPicture", ERROR_SEEK_ON_DEVICE,
     [](Causes& t) {
         const std::wstring name = L"\\\\.\\pipe\\zaver-causes-" + std::to_wstring(GetCurrentProcessId());
         HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 4096, 4096, 0, nullptr);
         EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
         // A pipe that the existence test cannot examine fails there, with
         // the system's code for it (Wine: ERROR_BAD_DEV_TYPE).
         if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) t.systemsCode = GetLastError();
         const Answer answer = call(t.mp3, test::utf8Path(fs::path(name)));
         CloseHandle(pipe);
         return answer;
     }},
    {"FullDiskForTheMp3", ERROR_DISK_FULL, [](Causes& t) { return onSmallDisk(t, true); }},
    {"FullTemporaryDisk", ERROR_DISK_FULL, [](Causes& t) { return onSmallDisk(t, false); }},
    {"MissingTemporaryFolder", ERROR_PATH_NOT_FOUND,
     [](Causes& t) { return withTemporaryFolder(t, t.work.path() / "missing"); }},
    {"TemporaryFolderIsAPlainFile", ERROR_PATH_NOT_FOUND,
     [](Causes& t) { return withTemporaryFolder(t, fs::u8path(t.work.write("plain-file", {1, 2, 3}))); }},
    {"PictureOfTwoGiB", ERROR_FILE_TOO_LARGE,
     [](Causes& t) {
         test::makeSparseFile(t.picture, std::uint64_t{1} << 31);
         return call(t.mp3, t.picture);
     }},
    {"PictureBeyondATagsSizeField", ERROR_FILE_TOO_LARGE,
     [](Causes& t) {
         test::makeSparseFile(t.picture, std::uint64_t{1} << 28);
         return call(t.mp3, t.picture);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, Causes, ::testing::ValuesIn(kCauses),
                         [](const auto& test) { return std::string(test.param.name); });

// True leaves ERROR_SUCCESS, whatever came before: a false call, or a code
// of the host's own.
TEST(CausesAfterSuccess, TheLastErrorIsErrorSuccess) {
    ASSERT_NE(theExport(), nullptr);
    test::TempDir work;
    const std::string mp3 = work.write("song.mp3", taggedMp3(64 * 1024));
    const std::string picture = work.write("cover.jpg", patternBytes(3000));
    const Answer refused = call(work.file("missing.mp3"), picture);
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const Answer embedded = call(mp3, picture);
    EXPECT_TRUE(embedded.result);
    EXPECT_EQ(embedded.error, static_cast<DWORD>(ERROR_SUCCESS));
    // Once more, the tag now rewritten in place.
    const Answer again = call(mp3, picture);
    EXPECT_TRUE(again.result);
    EXPECT_EQ(again.error, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
}  // namespace zaver::faults
