// The DLL's whole-file rewrite beside the MP3 on Windows, as a host loads it:
// which way it goes (replaced by one rename, or in place where a holder
// keeps the rename out or the song has a second name), what it leaves
// beside the song, and another program's save at the
// DLL's first write (its WriteFile, through the DLL's import table): false
// with ERROR_RETRY, that program's version untouched at the path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "embed_fixtures.h"
#include "import_hook.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::readFile;

std::wstring wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// The file id of what the path names now (0 when nothing).
ULONGLONG fileIdOf(const std::string& path) {
    HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// A file made as a program makes one: CREATE_ALWAYS.
bool writeNew(const std::string& path, const ByteVector& bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok != 0 && written == bytes.size();
}

// What runs before the DLL's next WriteFile, once.
std::function<void()> beforeFirstWrite;
decltype(&WriteFile) realWriteFile = nullptr;

BOOL WINAPI writeFileAfterInterference(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                                       LPOVERLAPPED overlapped) {
    if (beforeFirstWrite) {
        const std::function<void()> action = std::move(beforeFirstWrite);
        beforeFirstWrite = nullptr;
        action();
    }
    return realWriteFile(file, bytes, count, written, overlapped);
}

class FirstWriteHook {
public:
    FirstWriteHook() : module_(GetModuleHandleW(L"ZaVerEr3EzoRavad.dll")) {
        if (module_ == nullptr) return;
        realWriteFile = reinterpret_cast<decltype(&WriteFile)>(
            test::replaceImport(module_, "WriteFile", reinterpret_cast<void*>(&writeFileAfterInterference)));
    }
    ~FirstWriteHook() {
        beforeFirstWrite = nullptr;
        if (realWriteFile != nullptr) test::replaceImport(module_, "WriteFile", reinterpret_cast<void*>(realWriteFile));
        realWriteFile = nullptr;
    }
    FirstWriteHook(const FirstWriteHook&) = delete;
    FirstWriteHook& operator=(const FirstWriteHook&) = delete;
    bool armed() const { return realWriteFile != nullptr; }

private:
    HMODULE module_;
};

class ReplaceOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The export is linked: the DLL is loaded by now.
        mp3_ = dir_.write("song.mp3", original_);
        picture_ = dir_.write("cover.jpg", pictureBytes_);
    }

    std::size_t entries() const { return test::entriesOf(dir_.path()).size(); }

    test::TempDir dir_;
    ByteVector original_ = taggedMp3(400 * 1024);
    ByteVector pictureBytes_ = test::patternBytes(30 * 1024, 4);
    std::string mp3_;
    std::string picture_;
};

TEST_F(ReplaceOnWindows, APlainSongIsReplacedAndNothingStaysBeside) {
    const ULONGLONG before = fileIdOf(mp3_);
    SetFileAttributesW(wide(mp3_).c_str(), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(embed(mp3_, picture_));
    EXPECT_EQ(readFile(mp3_), embeddedMp3(original_, pictureBytes_));
    EXPECT_NE(fileIdOf(mp3_), before);
    EXPECT_EQ(GetFileAttributesW(wide(mp3_).c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(entries(), 2u);
}

// Whether the DLL imports a function of that name.
bool dllImports(const char* name) {
    const HMODULE dll = GetModuleHandleW(L"ZaVerEr3EzoRavad.dll");
    void* const function = dll != nullptr ? test::replaceImport(dll, name, nullptr) : nullptr;
    if (function != nullptr) test::replaceImport(dll, name, function);
    return function != nullptr;
}

// The song is put in place by one rename on the new file's handle and by
// nothing else: ReplaceFileW is two steps (Wine's two renames; Windows'
// ERROR_UNABLE_TO_MOVE_REPLACEMENT), and a kill between them leaves no song.
TEST_F(ReplaceOnWindows, APlainSongIsReplacedByOneRename) {
    ASSERT_TRUE(dllImports("SetFileInformationByHandle"));
    EXPECT_FALSE(dllImports("ReplaceFileW"));
    EXPECT_FALSE(dllImports("MoveFileExW"));
    EXPECT_FALSE(dllImports("MoveFileW"));
    const ULONGLONG before = fileIdOf(mp3_);
    ASSERT_TRUE(embed(mp3_, picture_));
    EXPECT_NE(fileIdOf(mp3_), before);
}

// A long name, given by the host in other letters: the song keeps its name
// as the folder spells it, and its 8.3 name (which Wine derives from the
// long one; Windows gets it back where the caller may set short names).
TEST_F(ReplaceOnWindows, ALongNamedSongKeepsItsNamesWhateverTheArgumentsCase) {
    const std::string song = dir_.write("Long Song Name.mp3", original_);
    wchar_t alias[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(wide(song).c_str(), alias, MAX_PATH), 0u);
    const std::string upper = dir_.file("LONG SONG NAME.MP3");
    const ULONGLONG before = fileIdOf(song);
    ASSERT_TRUE(embed(upper, picture_));
    EXPECT_EQ(readFile(song), embeddedMp3(original_, pictureBytes_));
    EXPECT_NE(fileIdOf(song), before);
    bool spelled = false;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        spelled = spelled || entry.path().filename().wstring() == L"Long Song Name.mp3";
    }
    EXPECT_TRUE(spelled);
    wchar_t aliasAfter[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(wide(song).c_str(), aliasAfter, MAX_PATH), 0u);
    EXPECT_EQ(std::wstring(aliasAfter), std::wstring(alias));
    fs::remove(fs::u8path(song));
    EXPECT_EQ(entries(), 2u);
}

// What a rename would not carry over keeps the rewrite in place: a
// descriptor of the song's own (not the one a new file in the folder
// inherits). (Wine keeps no named streams, the other such thing.)
TEST_F(ReplaceOnWindows, WhatARenameWouldLoseKeepsTheRewriteInPlace) {
    // A DACL that no file made in the folder inherits: Everyone may read,
    // and it is protected from the folder's.
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    alignas(DWORD) unsigned char aclBytes[128] = {};
    auto* acl = reinterpret_cast<PACL>(aclBytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, everyone));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    const BOOL set = SetFileSecurityW(wide(mp3_).c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    FreeSid(everyone);
    ASSERT_TRUE(set);
    const ULONGLONG before = fileIdOf(mp3_);
    ASSERT_TRUE(embed(mp3_, picture_));
    EXPECT_EQ(readFile(mp3_), embeddedMp3(original_, pictureBytes_));
    EXPECT_EQ(fileIdOf(mp3_), before);
}

// The steps of the replacement failing, through the DLL's import table:
// the rename refused for a holder, refused otherwise, failing, and the
// flushes before and after it.
enum class Step { Rename, FlushBefore, FlushAfter };

struct StepFault {
    const char* name;
    Step step;
    DWORD code;
    bool result;
    enum Ending { Unchanged, ReplacedByRename, InPlace } ending;
};

constexpr StepFault kStepFaults[] = {
    // A holder that shares delete: no rename replaces what it holds.
    {"rename refused for a holder", Step::Rename, ERROR_ACCESS_DENIED, true, StepFault::InPlace},
    {"rename refused", Step::Rename, ERROR_WRITE_PROTECT, true, StepFault::InPlace},
    {"rename failing", Step::Rename, ERROR_IO_DEVICE, false, StepFault::Unchanged},
    {"flush of the new file failing", Step::FlushBefore, ERROR_IO_DEVICE, false, StepFault::Unchanged},
    // The new song is in place and its content on the disk; what the system
    // keeps of the rename may not be.
    {"flush after the rename failing", Step::FlushAfter, ERROR_IO_DEVICE, false, StepFault::ReplacedByRename},
};

const StepFault* armedStep = nullptr;
int flushes = 0;
decltype(&SetFileInformationByHandle) realSetInformation = nullptr;
decltype(&FlushFileBuffers) realFlush = nullptr;

BOOL WINAPI setInformationFailing(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (armedStep != nullptr && armedStep->step == Step::Rename && kind == FileRenameInfo) {
        SetLastError(armedStep->code);
        return FALSE;
    }
    return realSetInformation(file, kind, information, size);
}

BOOL WINAPI flushFailing(HANDLE file) {
    ++flushes;
    const bool fails = armedStep != nullptr && ((armedStep->step == Step::FlushBefore && flushes == 1) ||
                                                (armedStep->step == Step::FlushAfter && flushes == 2));
    if (fails) {
        SetLastError(armedStep->code);
        return FALSE;
    }
    return realFlush(file);
}

TEST_F(ReplaceOnWindows, AFailingStepOfTheReplacement) {
    const HMODULE dll = GetModuleHandleW(L"ZaVerEr3EzoRavad.dll");
    ASSERT_NE(dll, nullptr);
    realSetInformation = reinterpret_cast<decltype(&SetFileInformationByHandle)>(test::replaceImport(
        dll, "SetFileInformationByHandle", reinterpret_cast<void*>(&setInformationFailing)));
    realFlush = reinterpret_cast<decltype(&FlushFileBuffers)>(
        test::replaceImport(dll, "FlushFileBuffers", reinterpret_cast<void*>(&flushFailing)));
    ASSERT_TRUE(realSetInformation != nullptr && realFlush != nullptr);
    for (const StepFault& c : kStepFaults) {
        SCOPED_TRACE(c.name);
        test::writeFile(mp3_, original_);
        const ULONGLONG before = fileIdOf(mp3_);
        flushes = 0;
        armedStep = &c;
        const bool result = embed(mp3_, picture_);
        const DWORD error = GetLastError();
        armedStep = nullptr;
        EXPECT_EQ(result, c.result);
        if (!result) {
            EXPECT_EQ(error, c.code);
        }
        const bool unchanged = c.ending == StepFault::Unchanged;
        EXPECT_EQ(readFile(mp3_), unchanged ? original_ : embeddedMp3(original_, pictureBytes_));
        EXPECT_EQ(fileIdOf(mp3_) == before, unchanged || c.ending == StepFault::InPlace);
        EXPECT_EQ(entries(), 2u);
    }
    test::replaceImport(dll, "SetFileInformationByHandle", reinterpret_cast<void*>(realSetInformation));
    test::replaceImport(dll, "FlushFileBuffers", reinterpret_cast<void*>(realFlush));
}

// A reader that does not share delete would refuse the replacement: the
// song is rewritten in place, the reader's handle still on it.
TEST_F(ReplaceOnWindows, AReaderWithoutShareDeleteKeepsTheRewriteInPlace) {
    const ULONGLONG before = fileIdOf(mp3_);
    HANDLE reader = CreateFileW(wide(mp3_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const bool result = embed(mp3_, picture_);
    CloseHandle(reader);
    ASSERT_TRUE(result);
    EXPECT_EQ(readFile(mp3_), embeddedMp3(original_, pictureBytes_));
    EXPECT_EQ(fileIdOf(mp3_), before);
    EXPECT_EQ(entries(), 2u);
}

TEST_F(ReplaceOnWindows, ASongWithASecondNameIsRewrittenInPlace) {
    const ULONGLONG before = fileIdOf(mp3_);
    const std::string second = test::secondName(mp3_);
    ASSERT_TRUE(embed(mp3_, picture_));
    EXPECT_EQ(readFile(mp3_), embeddedMp3(original_, pictureBytes_));
    EXPECT_EQ(readFile(second), readFile(mp3_));
    EXPECT_EQ(fileIdOf(mp3_), before);
    EXPECT_EQ(entries(), 3u);
}

// Beside the song, only what a call of ours names and no live call holds
// is removed: a live call holds its new file open without delete sharing.
// A user's file of the older name, hidden or read-only, stays.
TEST_F(ReplaceOnWindows, OnlyALeftoverNoLiveCallHoldsIsRemoved) {
    struct Case {
        const char* name;
        DWORD attributes;
        bool held;
        bool removed;
    };
    const Case cases[] = {
        {".song.mp3.zaver-0123456789abcdef.new", FILE_ATTRIBUTE_HIDDEN, false, true},
        {".SONG.MP3.zaver-fedcba9876543210.new", FILE_ATTRIBUTE_NORMAL, false, true},
        {".song.mp3.zaver-0123456789abcdef.new", FILE_ATTRIBUTE_HIDDEN, true, false},
        {".song.mp3.zaver-new", FILE_ATTRIBUTE_NORMAL, false, false},
        {".song.mp3.zaver-new", FILE_ATTRIBUTE_HIDDEN, false, false},
        {".song.mp3.zaver-new", FILE_ATTRIBUTE_READONLY, false, false},
        {".song.mp3.zaver-new", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, false, false},
        {".song.mp3.zaver-0123456789ABCDEF.new", FILE_ATTRIBUTE_NORMAL, false, false},
        {".song.mp3.zaver-0123456789abcde.new", FILE_ATTRIBUTE_NORMAL, false, false},
        {".other.mp3.zaver-0123456789abcdef.new", FILE_ATTRIBUTE_NORMAL, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.held ? ", held" : ""));
        test::writeFile(mp3_, original_);
        const std::string beside = dir_.write(c.name, test::patternBytes(3000));
        SetFileAttributesW(wide(beside).c_str(), c.attributes);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.held) {
            holder = CreateFileW(wide(beside).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        EXPECT_TRUE(embed(mp3_, picture_));
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_EQ(fs::exists(fs::u8path(beside)), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(readFile(beside), test::patternBytes(3000));
            // (Wine shows every plain file as one to archive, and every
            // name with a leading dot as hidden.)
            const DWORD kept = GetFileAttributesW(wide(beside).c_str());
            EXPECT_EQ(kept & FILE_ATTRIBUTE_READONLY, c.attributes & FILE_ATTRIBUTE_READONLY);
            if ((c.attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
                EXPECT_NE(kept & FILE_ATTRIBUTE_HIDDEN, 0u);
            }
        }
        EXPECT_EQ(readFile(mp3_), embeddedMp3(original_, pictureBytes_));
        SetFileAttributesW(wide(beside).c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(fs::u8path(beside));
        EXPECT_EQ(entries(), 2u);
    }
}

// A song that another program has mapped (a player): no rename replaces a
// mapped file, so it is rewritten in place, where a shorter file cannot be
// cut while mapped: false, the song as it was, nothing beside it.
TEST_F(ReplaceOnWindows, AMappedSong) {
    const auto [original, picture] = layoutFixture(Layout::Shrinks, 300 * 1024);
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "a second name" : "one name");
        test::writeFile(mp3_, original);
        test::writeFile(picture_, picture);
        std::string second;
        if (secondName) second = test::secondName(mp3_);
        HANDLE file = CreateFileW(wide(mp3_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        ASSERT_NE(mapping, nullptr);
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        ASSERT_NE(view, nullptr);
        CloseHandle(file);

        const bool result = embed(mp3_, picture_);
        const DWORD error = GetLastError();
        const bool viewIsOld = std::memcmp(view, original.data(), original.size()) == 0;
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        EXPECT_FALSE(result);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
        EXPECT_EQ(readFile(mp3_), original);
        EXPECT_TRUE(viewIsOld);
        if (secondName) std::filesystem::remove(fs::u8path(second));
        EXPECT_EQ(entries(), 2u);
    }
}

// Another program saves the song the way editors do, at the DLL's first
// write: beside the MP3 that is the first write into the new file, in place
// the first into the temporary one.
enum class Save { RenameAway, ReplaceFile, DeleteAndNew };

struct SaveCase {
    const char* name;
    Save save;
};

constexpr SaveCase kSaves[] = {
    {"renamed away", Save::RenameAway},
    {"ReplaceFileW", Save::ReplaceFile},
    {"deleted, a new file made", Save::DeleteAndNew},
};

TEST_F(ReplaceOnWindows, AnotherProgramsSaveAtTheFirstWriteEndsInRetry) {
    const FirstWriteHook hook;
    ASSERT_TRUE(hook.armed()) << "the DLL imports no WriteFile";
    const ByteVector theirs = test::concat({test::tag(3, test::frame23("TIT2", test::bytes("\x00Theirs")), 64),
                                            test::fakeAudio(90 * 1024 + 5)});
    for (const bool inPlace : {false, true}) {
        for (const SaveCase& c : kSaves) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ", beside"));
            for (const auto& entry : fs::directory_iterator(dir_.path())) {
                if (entry.path().filename() != "cover.jpg") fs::remove(entry.path());
            }
            test::writeFile(mp3_, original_);
            if (inPlace) test::secondName(mp3_);
            const std::string next = dir_.file("song.mp3.tmp");
            bool ran = false;
            bool moved = true;
            beforeFirstWrite = [&] {
                ran = true;
                switch (c.save) {
                    case Save::RenameAway:
                        MoveFileExW(wide(mp3_).c_str(), wide(dir_.file("song.mp3.old")).c_str(), 0);
                        test::writeFile(mp3_, theirs);
                        break;
                    case Save::ReplaceFile:
                        test::writeFile(next, theirs);
                        ReplaceFileW(wide(mp3_).c_str(), wide(next).c_str(), nullptr, 0, nullptr, nullptr);
                        break;
                    case Save::DeleteAndNew:
                        // While the DLL holds the deleted file, Windows keeps
                        // its name taken (the program tries again later);
                        // Wine opens the same file again, and it is written.
                        DeleteFileW(wide(mp3_).c_str());
                        moved = writeNew(mp3_, theirs);
                        break;
                }
            };
            const bool result = embed(mp3_, picture_);
            const DWORD error = GetLastError();
            beforeFirstWrite = nullptr;
            ASSERT_TRUE(ran);
            if (moved) {
                EXPECT_FALSE(result);
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_RETRY));
            } else {
                // The delete waited for the DLL's handle. Windows tells the
                // handle so (false, ERROR_RETRY); Wine does not, and the
                // call may end in true. Either way the program's new file,
                // made now, is what the path holds.
                EXPECT_EQ(error, static_cast<DWORD>(result ? ERROR_SUCCESS : ERROR_RETRY));
                ASSERT_TRUE(writeNew(mp3_, theirs));
            }
            EXPECT_EQ(readFile(mp3_), theirs);
            for (const std::string& name : test::entriesOf(dir_.path())) {
                EXPECT_NE(name.front(), '.') << name << " left beside the MP3";
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace zaver::faults
