// The DLL as a Windows host meets it: loaded at run time, the export found by
// each of its names and ordinals and called through a stdcall pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/file_holder_win32.h"
#include "support/files.h"
#include "support/id3_bytes.h"
#include "support/temp_folder_win32.h"
#include "support/time_limit.h"

using namespace zaver::test;
namespace fs = std::filesystem;

namespace {

using SetMp3CoverArt = bool(__stdcall*)(const char*, const char*);

// The folder of this program, where the build puts the DLL too.
fs::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return fs::path(name).parent_path();
}

// The export table's names in ordinal order, all the one function, and names
// a careless .def file would add. The 64-bit table adds the plain name (x64
// has no decoration) and keeps the 32-bit one for hosts written for it.
#if defined(_WIN64)
const char* const kExportNames[] = {"setMp3CoverArt", "_setMp3CoverArt@8"};
const char* const kAbsentNames[] = {"setMp3CoverArt@8", "_setMp3CoverArt", "DllMain"};
#else
const char* const kExportNames[] = {"_setMp3CoverArt@8"};
const char* const kAbsentNames[] = {"setMp3CoverArt", "setMp3CoverArt@8", "_setMp3CoverArt", "DllMain"};
#endif

class Library {
public:
    Library() : module_(LoadLibraryW((programFolder() / L"ZaVerEr3EzoRavad.dll").c_str())) {}
    ~Library() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module() const { return module_; }
    FARPROC symbol(const char* name) const { return GetProcAddress(module_, name); }

private:
    HMODULE module_;
};

#if defined(__i386__)
struct StackCall {
    FARPROC function;
    const char* mp3;
    const char* picture;
};

struct StackResult {
    bool value;
    std::intptr_t leftOnStack;  // bytes the call left pushed; stdcall leaves none
};

// Pushes the two arguments and calls, exactly as a stdcall caller does: it
// does not pop them afterwards. ESP is kept in callee-saved registers and put
// back whatever happened, so a wrong convention fails the check instead of
// corrupting this frame. `misalign` moves ESP off a 16-byte boundary first,
// as callers built by other compilers leave it.
StackResult callOnOwnStack(const StackCall& call, std::uint32_t misalign) {
    std::uint32_t value = 0;
    std::uint32_t saved = 0;
    std::uint32_t left = 0;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %[misalign], %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "pushl 8(%[call])\n\t"
        "pushl 4(%[call])\n\t"
        "calll *(%[call])\n\t"
        "movzbl %%al, %%eax\n\t"
        "subl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(value), "=&S"(saved), "=&D"(left)
        : [call] "b"(&call), [misalign] "c"(misalign)
        : "edx", "memory", "cc");
    static_cast<void>(saved);
    return {value != 0, static_cast<std::int32_t>(left)};
}
#endif

// Files are made and read by UTF-16 name, independent of how the library
// turns UTF-8 into UTF-16.
void writeWide(const fs::path& path, const ByteVector& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

ByteVector readWide(const fs::path& path) {
    ByteVector bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return bytes;
    std::uint8_t chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class DllHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library.module(), nullptr) << "LoadLibraryW failed: " << GetLastError();
        setMp3CoverArt = reinterpret_cast<SetMp3CoverArt>(reinterpret_cast<void*>(library.symbol("_setMp3CoverArt@8")));
        ASSERT_NE(setMp3CoverArt, nullptr);
    }

    ByteVector expectedAfterEmbedding(const char* mimeType) const {
        return concat({writtenTag(frame23("APIC", coverPayload(mimeType, picture))), audio});
    }

    Library library;
    SetMp3CoverArt setMp3CoverArt = nullptr;
    TempDir dir;
    const ByteVector audio = fakeAudio(6000);
    const ByteVector picture = patternBytes(700, 3);
};

TEST_F(DllHost, FindsTheExportOnlyByItsNamesAndOrdinals) {
    const FARPROC function = library.symbol(kExportNames[0]);
    ASSERT_NE(function, nullptr);
    WORD ordinal = 1;
    for (const char* name : kExportNames) {
        EXPECT_EQ(library.symbol(name), function) << name;
        EXPECT_EQ(GetProcAddress(library.module(), MAKEINTRESOURCEA(ordinal)), function) << ordinal;
        ++ordinal;
    }
    EXPECT_EQ(GetProcAddress(library.module(), MAKEINTRESOURCEA(ordinal)), nullptr);
    for (const char* alias : kAbsentNames) {
        EXPECT_EQ(library.symbol(alias), nullptr) << alias;
    }
}

TEST_F(DllHost, EmbedsThroughEachExportName) {
    const std::string mp3 = dir.file("song.mp3");
    const std::string cover = dir.write("cover.png", picture);
    for (const char* name : kExportNames) {
        SCOPED_TRACE(name);
        writeFile(mp3, audio);
        const auto function = reinterpret_cast<SetMp3CoverArt>(reinterpret_cast<void*>(library.symbol(name)));
        ASSERT_NE(function, nullptr);
        EXPECT_TRUE(function(mp3.c_str(), cover.c_str()));
        EXPECT_EQ(readFile(mp3), expectedAfterEmbedding("image/png"));
    }
}

// Hosts that read the result as a 4-byte BOOL (VB6's Long, Delphi's BOOL,
// ctypes' default c_int, .NET's default marshalling) or as the whole of RAX
// take any bit set for true: declared so, they see 0 after false, 1 after true.
TEST_F(DllHost, TheWholeResultRegisterIsZeroAfterFalseAndOneAfterTrue) {
    using WideResult = std::uintptr_t(__stdcall*)(const char*, const char*);
    const std::string mp3 = dir.file("song.mp3");
    const std::string cover = dir.write("cover.png", picture);
    const std::string missing = dir.file("missing.mp3");
    const std::string jpeg = dir.write("front.jpg", concat({{0xFF, 0xD8, 0xFF, 0xE0}, picture}));
    for (const char* name : kExportNames) {
        SCOPED_TRACE(name);
        const auto wide = reinterpret_cast<WideResult>(reinterpret_cast<void*>(library.symbol(name)));
        ASSERT_NE(wide, nullptr);
        writeFile(mp3, audio);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(wide(missing.c_str(), cover.c_str()), 0u);
        EXPECT_EQ(wide(nullptr, cover.c_str()), 0u);
        EXPECT_EQ(wide(mp3.c_str(), mp3.c_str()), 0u);
        EXPECT_EQ(wide(jpeg.c_str(), mp3.c_str()), 0u);
        EXPECT_EQ(wide(mp3.c_str(), dir.path().string().c_str()), 0u);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(wide(mp3.c_str(), cover.c_str()), 1u);
        EXPECT_EQ(readFile(mp3), expectedAfterEmbedding("image/png"));
    }
}

TEST_F(DllHost, LoadsAndUnloadsRepeatedlyAlongsideOtherThreads) {
    // DllMain sees process and thread notifications and must accept them all.
    for (int round = 0; round < 3; ++round) {
        Library again;
        ASSERT_NE(again.module(), nullptr);
        std::thread([] {}).join();
    }
}

#if defined(__i386__)
TEST_F(DllHost, CalleeRemovesItsEightBytesOfArguments) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.png", picture);
    const std::string missing = dir.file("missing.mp3");
    const FARPROC function = library.symbol("_setMp3CoverArt@8");
    // A success and a failure leave by different paths; so may each stack alignment.
    for (const std::uint32_t misalign : {0u, 4u, 8u, 12u}) {
        writeFile(mp3, audio);
        const StackResult ok = callOnOwnStack({function, mp3.c_str(), cover.c_str()}, misalign);
        EXPECT_TRUE(ok.value);
        EXPECT_EQ(ok.leftOnStack, 0) << "misalign " << misalign;
        EXPECT_EQ(readFile(mp3), expectedAfterEmbedding("image/png"));

        const StackResult refused = callOnOwnStack({function, missing.c_str(), cover.c_str()}, misalign);
        EXPECT_FALSE(refused.value);
        EXPECT_EQ(refused.leftOnStack, 0) << "misalign " << misalign;
    }
}
#endif

TEST_F(DllHost, ConvertsUtf8PathsToUtf16Names) {
    struct Case {
        const char* label;
        const char* utf8;      // what the host passes
        const wchar_t* utf16;  // the name the file system must see
    };
    const Case cases[] = {
        {"Latin, Greek, CJK", "Ñandú – Ελλάδα 日本", L"\u00D1and\u00FA \u2013 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u65E5\u672C"},
        {"outside the BMP", "\xF0\x9F\x8E\xB5 cover", L"\U0001F3B5 cover"},
        // Ill-formed UTF-8 is not refused: each bad sequence becomes U+FFFD.
        {"invalid byte", "bad\xFF" "name", L"bad\uFFFDname"},
        {"lone continuation byte", "bad\x80" "name", L"bad\uFFFDname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path mp3 = dir.path() / (std::wstring(c.utf16) + L".mp3");
        const fs::path cover = dir.path() / (std::wstring(c.utf16) + L".png");
        writeWide(mp3, audio);
        writeWide(cover, picture);
        const std::string folder = utf8Path(dir.path());
        const std::string mp3Arg = folder + "\\" + c.utf8 + ".mp3";
        const std::string coverArg = folder + "\\" + c.utf8 + ".png";
        EXPECT_TRUE(setMp3CoverArt(mp3Arg.c_str(), coverArg.c_str()));
        EXPECT_EQ(readWide(mp3), expectedAfterEmbedding("image/png"));
        EXPECT_EQ(entriesIn(dir.path()), 2u) << "no file may appear under another name";
        fs::remove(mp3);
        fs::remove(cover);
    }
}

TEST_F(DllHost, DirectoriesAreNeitherMp3NorPicture) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::string folder = dir.file("folder.mp3");
    fs::create_directory(fs::u8path(folder));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(setMp3CoverArt(folder.c_str(), cover.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error opening file: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder)));

    EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), folder.c_str()));
    EXPECT_EQ(readFile(mp3), audio);
}

// Another process holding a file: without sharing nothing may change; with
// read and write sharing (a player that edits tags, an indexer, a sync client
// that may delete or rename) the call goes ahead, delete access included.
TEST_F(DllHost, RespectsOtherProcessesSharingModes) {
    const ByteVector tagged = concat({tag(3, frame23("TIT2", bytes("\x00Title")), 100), audio});
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* label;
        bool holdMp3;
        DWORD access;
        DWORD share;
        bool expected;
    };
    const Case cases[] = {
        {"MP3 held without sharing", true, GENERIC_READ, 0, false},
        {"picture held without sharing", false, GENERIC_READ, 0, false},
        {"MP3 held by a player, read sharing only", true, GENERIC_READ, FILE_SHARE_READ, false},
        {"MP3 held, read and write shared", true, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"MP3 held with delete access", true, DELETE | FILE_READ_ATTRIBUTES, kAll, true},
        {"MP3 held for reading and deleting", true, GENERIC_READ | DELETE, kAll, true},
        {"MP3 held, delete shared too", true, GENERIC_READ, kAll, true},
        {"picture held, read shared", false, GENERIC_READ, FILE_SHARE_READ, true},
        {"picture held with delete access", false, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string mp3 = dir.write("song.mp3", tagged);
        const std::string cover = dir.write("cover.jpg", picture);
        bool result = false;
        {
            const FileHolder holder(fs::u8path(c.holdMp3 ? mp3 : cover), c.access, c.share);
            ASSERT_TRUE(holder.holding());
            ::testing::internal::CaptureStderr();
            result = setMp3CoverArt(mp3.c_str(), cover.c_str());
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(result, c.expected);
        if (c.expected) {
            EXPECT_EQ(readFile(mp3), concat({writtenTag(concat({frame23("TIT2", bytes("\x00Title")),
                                                                frame23("APIC", coverPayload("image/jpeg", picture))})),
                                             audio}));
        } else {
            EXPECT_EQ(readFile(mp3), tagged);
        }
    }
}

// A program that holds the MP3 without sharing for moments (a scanner, a
// player that just wrote it): a call that meets the hold when it reads the
// tag must not go on as if the file were untagged once the hold has ended.
// Every call ends either in the embedded file or in false with the file as
// it was.
TEST_F(DllHost, Mp3HeldForMomentsIsNeverTakenForUntagged) {
    const ByteVector tagged = concat({tag(3, frame23("TIT2", bytes("\x00Title")), 100), audio});
    const ByteVector embedded = concat(
        {writtenTag(concat({frame23("TIT2", bytes("\x00Title")), frame23("APIC", coverPayload("image/jpeg", picture))})),
         audio});
    const std::string mp3 = dir.write("song.mp3", tagged);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::wstring held = fs::u8path(mp3).wstring();

    std::mutex fileLock;  // keeps the holder off while the test itself rewrites or reads the file
    bool holding = false;
    std::atomic<bool> done{false};
    std::thread holder([&] {
        while (!done.load()) {
            {
                std::lock_guard<std::mutex> lock(fileLock);
                if (holding) {
                    HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                    if (handle != INVALID_HANDLE_VALUE) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
                        while (std::chrono::steady_clock::now() < until) {
                        }
                        CloseHandle(handle);
                    }
                }
            }
            // A pause the call can meet: the runtime's sleep_for rounds half a
            // millisecond down to a bare yield, which holds the file always.
            Sleep(1);
        }
    });

    int refused = 0;
    for (int i = 0; i < 150 && !HasFailure(); ++i) {
        {
            std::lock_guard<std::mutex> lock(fileLock);
            writeFile(mp3, tagged);
            holding = true;
        }
        ::testing::internal::CaptureStderr();
        const bool result = setMp3CoverArt(mp3.c_str(), cover.c_str());
        ::testing::internal::GetCapturedStderr();
        std::lock_guard<std::mutex> lock(fileLock);
        holding = false;
        if (!result) ++refused;
        EXPECT_EQ(readFile(mp3), result ? embedded : tagged) << "call " << i << " returned " << result;
    }
    done.store(true);
    holder.join();
    RecordProperty("refused", refused);
}

// A tagger or sync client saving a new version of the MP3 by renaming it over
// the old one (MoveFileExW), at a moment that moves on from round to round,
// while calls with a large picture run: the call rewrites the file it read or
// nothing, so the MP3 ends as the new version, or as that version embedded
// when the rename came before the call read anything. A rename that lands
// between the call's last look at the path and the replacement of the MP3
// by the new file (a few system calls; docs/guarantees.md) is replaced
// unseen: the MP3 then ends as the old version embedded, whole.
TEST_F(DllHost, Mp3ReplacedDuringCallsIsNeverDamaged) {
    const ByteVector original = concat({tag(3, frame23("TIT2", bytes("\x00Title")), 100), audio});
    const ByteVector replacement =
        concat({tag(3, frame23("USLT", patternBytes(60 * 1024, 5)), 300), fakeAudio(200 * 1024)});
    const std::string cover = dir.write("cover.jpg", patternBytes(8 * 1024 * 1024, 4));
    const std::string reference = dir.write("reference.mp3", replacement);
    ASSERT_TRUE(setMp3CoverArt(reference.c_str(), cover.c_str()));
    const ByteVector replacementEmbedded = readFile(reference);
    writeFile(reference, original);
    ASSERT_TRUE(setMp3CoverArt(reference.c_str(), cover.c_str()));
    const ByteVector originalEmbedded = readFile(reference);
    const std::string mp3 = dir.file("song.mp3");
    const std::wstring target = fs::u8path(mp3).wstring();
    const std::wstring next = fs::u8path(dir.file("song.mp3.new")).wstring();

    int refused = 0;
    int unseen = 0;
    for (int round = 0; round < 40 && !HasFailure(); ++round) {
        writeFile(mp3, original);
        writeFile(dir.file("song.mp3.new"), replacement);
        std::atomic<bool> started{false};
        bool moved = false;
        DWORD why = 0;
        std::thread tagger([&] {
            while (!started.load()) {
            }
            for (int i = 0; i < round * 25; ++i) std::this_thread::yield();
            // Windows refuses to replace a file that is open, as the MP3 is
            // during each step of the call: the tagger tries again, as
            // real ones do, so the rename lands between two steps.
            for (int attempt = 0; !moved && attempt < 1000000; ++attempt) {
                moved = MoveFileExW(next.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
                if (!moved) why = GetLastError();
                if (!moved && why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) break;
            }
        });
        started.store(true);
        const bool result = setMp3CoverArt(mp3.c_str(), cover.c_str());
        tagger.join();
        ASSERT_TRUE(moved) << "round " << round << ": the rename failed: " << why;
        const ByteVector actual = readFile(mp3);
        if (!result) ++refused;
        if (result && actual == originalEmbedded) ++unseen;
        EXPECT_TRUE(actual == replacement || (result && (actual == replacementEmbedded || actual == originalEmbedded)))
            << "round " << round << " returned " << result;
    }
    RecordProperty("refused", refused);
    RecordProperty("replacedUnseen", unseen);
}

// Two host threads embedding into one MP3 at once, each its own cover: one
// of them alone embeds (the other says false), or both do, one after the
// other; never both over a damaged file.
TEST_F(DllHost, TwoThreadsOnOneMp3NeverBothClaimADamagedFile) {
    const ByteVector original = concat({tag(3, frame23("TIT2", bytes("\x00Title")), 100), fakeAudio(2 * 1024 * 1024)});
    const std::string covers[2] = {dir.write("a.jpg", patternBytes(300 * 1024, 1)),
                                   dir.write("b.jpg", patternBytes(500 * 1024 + 3, 2))};
    ByteVector alone[2];
    ByteVector oneAfterTheOther[2];
    for (int i = 0; i < 2; ++i) {
        const std::string reference = dir.write("reference.mp3", original);
        ASSERT_TRUE(setMp3CoverArt(reference.c_str(), covers[i].c_str()));
        alone[i] = readFile(reference);
        ASSERT_TRUE(setMp3CoverArt(reference.c_str(), covers[1 - i].c_str()));
        oneAfterTheOther[1 - i] = readFile(reference);
    }
    const std::string mp3 = dir.file("song.mp3");
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
        writeFile(mp3, original);
        std::atomic<int> ready{0};
        bool results[2] = {false, false};
        auto call = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            results[i] = setMp3CoverArt(mp3.c_str(), covers[i].c_str());
        };
        std::thread a(call, 0);
        std::thread b(call, 1);
        a.join();
        b.join();
        const ByteVector actual = readFile(mp3);
        SCOPED_TRACE("round " + std::to_string(round));
        if (results[0] && results[1]) {
            EXPECT_TRUE(actual == oneAfterTheOther[0] || actual == oneAfterTheOther[1]);
        } else {
            ASSERT_TRUE(results[0] || results[1]) << "both calls failed";
            EXPECT_EQ(actual, alone[results[0] ? 0 : 1]);
        }
    }
}

// Device names pass the existence test, and a read from aux or com1 never
// returns: each is refused before any read, as the MP3 and as the picture.
// The calls run on the test's thread, under a watchdog that ends the process
// if one blocks: a call left running on a thread of its own would still be
// inside the DLL, and inside the capture of standard error, when the test
// unloads the DLL and the process exits around it.
TEST_F(DllHost, RefusesDevicesAtOnce) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::string devices[] = {dir.file("aux.mp3"), dir.file("com1.mp3"), dir.file("Com3.MP3"),
                                   dir.file("lpt1.png"), "nul", "NUL.jpg", "CON", "conin$", "\\\\.\\nul",
                                   "\\\\.\\COM1"};
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        const Watchdog watchdog(std::chrono::seconds(60), "DllHost.RefusesDevicesAtOnce: a call on a device blocked");
        ::testing::internal::CaptureStderr();
        const bool asMp3 = setMp3CoverArt(device.c_str(), cover.c_str());
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(asMp3);
        EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), device.c_str()));
        EXPECT_EQ(readFile(mp3), audio);
    }
}

// Deep music folders reach MAX_PATH; Wine does not enforce it, but the form
// the layer makes must still name the same files (no / or .. behind \\?\).
TEST_F(DllHost, EmbedsThroughPathsOfThreeHundredCharacters) {
    const fs::path deep = dir.path() / std::wstring(120, L'a') / std::wstring(120, L'b');
    fs::create_directories(deep);
    writeWide(deep / L"song.mp3", audio);
    writeWide(deep / L"cover.png", picture);
    const std::string folder = utf8Path(dir.path()) + "/" + std::string(120, 'a') + "/./" + std::string(120, 'b') +
                               "/../" + std::string(120, 'b') + "/";
    const std::string mp3 = folder + "song.mp3";
    ASSERT_GE(mp3.size(), 300u);
    EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), (folder + "cover.png").c_str()));
    EXPECT_EQ(readWide(deep / L"song.mp3"), expectedAfterEmbedding("image/png"));
}

// The runtime allows some 500 open streams per process: a call that left
// one open (or a handle) would run out long before a host's batch ends.
TEST_F(DllHost, ManyCallsInOneProcessLeaveNothingOpen) {
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.jpg", picture);
    const std::string folder = dir.file("folder.png");
    fs::create_directory(fs::u8path(folder));
    DWORD handlesBefore = 0;
    DWORD handlesAfter = 0;
    const bool counted = GetProcessHandleCount(GetCurrentProcess(), &handlesBefore) != 0;
    int succeeded = 0;
    for (int i = 0; i < 600; ++i) {
        if (setMp3CoverArt(mp3.c_str(), cover.c_str())) ++succeeded;  // the tag is replaced in place after the first
        if (i % 10 == 0) {
            EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), folder.c_str()));  // fails after reading the tag
        }
    }
    EXPECT_EQ(succeeded, 600);
    if (counted && GetProcessHandleCount(GetCurrentProcess(), &handlesAfter) != 0) {
        EXPECT_LE(handlesAfter, handlesBefore + 2);  // a little slack for the loader and the runtime
    }
}

TEST_F(DllHost, TheTemporaryFileLivesInTheUsersTemporaryFolderAndGoes) {
    const fs::path temporary = dir.path() / L"temp";
    fs::create_directory(temporary);
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.png", picture);
    {
        const ScopedTempFolder scoped(temporary);
        EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), cover.c_str()));
    }
    EXPECT_EQ(readFile(mp3), expectedAfterEmbedding("image/png"));
    EXPECT_EQ(entriesIn(temporary), 0u);
    EXPECT_EQ(entriesIn(dir.path()), 3u) << "a file left beside the MP3";

    // Nowhere to put it (not the drive's root, not elsewhere): the MP3, with
    // a second name that keeps its rewrite in place, stays.
    writeFile(mp3, audio);
    secondName(mp3);
    {
        const ScopedTempFolder scoped(dir.path() / L"missing");
        EXPECT_FALSE(setMp3CoverArt(mp3.c_str(), cover.c_str()));
    }
    EXPECT_EQ(readFile(mp3), audio);
}

TEST_F(DllHost, CallsOnDifferentFilesRunSideBySide) {
    const fs::path temporary = dir.path() / L"temp";
    fs::create_directory(temporary);
    const ScopedTempFolder scoped(temporary);
    const std::string cover = dir.write("cover.jpg", picture);
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    std::vector<std::string> mp3s;
    for (int i = 0; i < kThreads; ++i) mp3s.push_back(dir.file("song" + std::to_string(i) + ".mp3"));
    std::vector<int> successes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                writeFile(mp3s[static_cast<std::size_t>(i)], audio);
                if (setMp3CoverArt(mp3s[static_cast<std::size_t>(i)].c_str(), cover.c_str()) &&
                    readFile(mp3s[static_cast<std::size_t>(i)]) == expectedAfterEmbedding("image/jpeg")) {
                    ++successes[static_cast<std::size_t>(i)];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(successes[static_cast<std::size_t>(i)], kRounds) << "thread " << i;
    EXPECT_EQ(entriesIn(temporary), 0u);
}

}  // namespace

namespace {

// The lowest free TLS index: one that a load takes and no unload gives back
// moves it up for good.
DWORD lowestFreeTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    return index;
}

// Private memory the process has committed: its heaps and everything
// allocated outside them, but not the DLL's image, which the unload unmaps.
std::uint64_t committedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

// Handles the process holds; none when the system cannot say. Wine answers
// GetProcessHandleCount with 0, so there they are counted in the system's
// list of every process's handles.
std::optional<DWORD> openHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) != 0 && count != 0) return count;
    struct Entry {
        ULONG process;
        UCHAR type;
        UCHAR flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kSystemHandleInformation = 16;
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return std::nullopt;
    std::vector<std::uint8_t> list(1u << 20);
    ULONG length = 0;
    LONG status = 0;
    while ((status = query(kSystemHandleInformation, list.data(), static_cast<ULONG>(list.size()), &length)) ==
               static_cast<LONG>(0xC0000004) &&  // STATUS_INFO_LENGTH_MISMATCH
           list.size() < (1u << 28)) {
        list.resize(list.size() * 4);
    }
    if (status != 0) return std::nullopt;
    ULONG entries = 0;
    std::memcpy(&entries, list.data(), sizeof entries);
    const std::size_t first = alignof(Entry) > sizeof(ULONG) ? alignof(Entry) : sizeof(ULONG);
    const DWORD process = GetCurrentProcessId();
    for (ULONG i = 0; i < entries; ++i) {
        Entry entry{};
        std::memcpy(&entry, list.data() + first + i * sizeof(Entry), sizeof entry);
        if (entry.process == process) ++count;
    }
    return count;
}

// Scripting and plug-in hosts load the DLL around every call. Each cycle
// used to keep a TLS index (the host died at the 1086th load), the C++
// runtime's exception pool (18 KiB on x86, 70 KiB on x64) and, in the 32-bit
// DLL, the semaphore of that pool's lock. No fixture: the module must really
// go at each FreeLibrary.
TEST(DllCycles, LoadCallAndFreeFiveThousandTimesLeavesNothingBehind) {
    const fs::path dllPath = programFolder() / L"ZaVerEr3EzoRavad.dll";
    ASSERT_EQ(GetModuleHandleW(dllPath.c_str()), nullptr);
    TempDir dir;
    const ByteVector audio = fakeAudio(6000);
    const std::string mp3 = dir.write("song.mp3", audio);
    const std::string cover = dir.write("cover.png", patternBytes(700, 3));
    const std::string folder = dir.file("folder.png");
    fs::create_directory(fs::u8path(folder));

    int refused = 0;
    int embedded = 0;
    const auto cycle = [&](int i) {
        const HMODULE module = LoadLibraryW(dllPath.c_str());
        ASSERT_NE(module, nullptr) << "cycle " << i << ": " << GetLastError();
        const auto function =
            reinterpret_cast<SetMp3CoverArt>(reinterpret_cast<void*>(GetProcAddress(module, kExportNames[0])));
        ASSERT_NE(function, nullptr);
        // Every other call fails half way, after the tag was read.
        if (i % 2 == 0 ? function(mp3.c_str(), cover.c_str()) : !function(mp3.c_str(), folder.c_str())) {
            ++(i % 2 == 0 ? embedded : refused);
        }
        ASSERT_TRUE(FreeLibrary(module));
        ASSERT_EQ(GetModuleHandleW(dllPath.c_str()), nullptr) << "still loaded after cycle " << i;
    };

    // The first cycles settle what the host and the loader keep once.
    constexpr int kWarmUp = 50;
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
    const DWORD tlsIndex = lowestFreeTlsIndex();
    ASSERT_NE(tlsIndex, TLS_OUT_OF_INDEXES);
    const std::uint64_t memoryBefore = committedPrivateBytes();
    const std::optional<DWORD> handlesBefore = openHandles();
    ASSERT_TRUE(handlesBefore.has_value()) << "GetProcessHandleCount failed: " << GetLastError();

    constexpr int kCycles = 5000;
    for (int i = kWarmUp; i < kWarmUp + kCycles; ++i) {
        ASSERT_NO_FATAL_FAILURE(cycle(i));
        // Checked as it goes: the slots run out after about a thousand leaks.
        if (i % 100 == 0) {
            ASSERT_EQ(lowestFreeTlsIndex(), tlsIndex) << "after cycle " << i;
        }
    }
    EXPECT_EQ(lowestFreeTlsIndex(), tlsIndex);
    // One handle a cycle would show as 5000; a few come and go with the
    // loader and the files of the calls.
    const std::optional<DWORD> handlesAfter = openHandles();
    ASSERT_TRUE(handlesAfter.has_value());
    EXPECT_LE(*handlesAfter, *handlesBefore + 8) << "handles: " << *handlesBefore << " before, " << *handlesAfter
                                                 << " after " << kCycles << " cycles";
    // A leak of even 200 bytes per cycle would show as 1 MB.
    const std::uint64_t memoryAfter = committedPrivateBytes();
    EXPECT_LT(memoryAfter, memoryBefore + (1u << 20))
        << "committed private memory grew by " << (memoryAfter - memoryBefore) / 1024 << " KiB";
    EXPECT_EQ(embedded + refused, kWarmUp + kCycles);
    EXPECT_EQ(readFile(mp3), concat({writtenTag(frame23("APIC", coverPayload("image/png", patternBytes(700, 3)))), audio}));
}

}  // namespace
