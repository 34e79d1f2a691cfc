// The replacement's own mechanisms on Windows, with the system's answers
// made up through the layer's table of system calls: a last step refused
// (a holder, a reader that comes while the MP3 is let go), sharing
// violations waited out (each wait counted, never slept), and the lock
// that keeps our other calls out through the let-go. Throughout, no call
// reaches the system with a handle the layer has already closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "id3/picture.h"
#include "platform/platform.h"
#include "platform/system_calls_win32.h"
#include "rewrite/writer.h"
#include "engine_stages.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver {
namespace {

using namespace test;
namespace fs = std::filesystem;

// What the made-up system does and what it saw.
struct Script {
    std::wstring mp3;               // the song's name, which ends every path the layer opens it by
    std::wstring path;
    int refuseUpdateOpens = 0;      // opens for update refused for sharing before one gets in
    bool refuseRename = false;      // the rename refused as for a holder
    bool readerWhenLetGo = false;   // a reader sharing only reading takes the song once it is let go
    HANDLE update = INVALID_HANDLE_VALUE;  // the open for update of the song
    HANDLE reader = INVALID_HANDLE_VALUE;
    std::set<HANDLE> closed;        // handles the layer closed and the system has not handed out again
    std::string misuse;
    int waits = 0;
} script;

bool isSong(LPCWSTR name) {
    const std::wstring path(name);
    return path.size() >= script.mp3.size() && path.compare(path.size() - script.mp3.size(), script.mp3.size(), script.mp3) == 0;
}

void used(HANDLE handle, const char* by) {
    if (handle == INVALID_HANDLE_VALUE || script.closed.count(handle) != 0) script.misuse += std::string(by) + " on a closed handle; ";
}

HANDLE createFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                  DWORD flags, HANDLE model) {
    const bool update = isSong(name) && (access & GENERIC_WRITE) != 0;
    if (update && script.refuseUpdateOpens > 0) {
        --script.refuseUpdateOpens;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = kSystemsOwnCalls.CreateFileW(name, access, share, security, disposition, flags, model);
    script.closed.erase(handle);
    if (update && handle != INVALID_HANDLE_VALUE && script.update == INVALID_HANDLE_VALUE) script.update = handle;
    return handle;
}

BOOL closeHandle(HANDLE handle) {
    used(handle, "CloseHandle");
    const BOOL done = kSystemsOwnCalls.CloseHandle(handle);
    script.closed.insert(handle);
    if (handle == script.update && script.readerWhenLetGo && script.reader == INVALID_HANDLE_VALUE) {
        script.reader = kSystemsOwnCalls.CreateFileW(script.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                     OPEN_EXISTING, 0, nullptr);
        script.closed.erase(script.reader);
    }
    return done;
}

BOOL setInformation(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    used(handle, "SetFileInformationByHandle");
    if (kind == FileRenameInfo && script.refuseRename) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return kSystemsOwnCalls.SetFileInformationByHandle(handle, kind, information, size);
}

BOOL getInformation(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    used(handle, "GetFileInformationByHandleEx");
    return kSystemsOwnCalls.GetFileInformationByHandleEx(handle, kind, information, size);
}

BOOL getSize(HANDLE handle, PLARGE_INTEGER size) {
    used(handle, "GetFileSizeEx");
    return kSystemsOwnCalls.GetFileSizeEx(handle, size);
}

BOOL movePointer(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    used(handle, "SetFilePointerEx");
    return kSystemsOwnCalls.SetFilePointerEx(handle, distance, position, method);
}

BOOL readThrough(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped) {
    used(handle, "ReadFile");
    return kSystemsOwnCalls.ReadFile(handle, buffer, count, got, overlapped);
}

BOOL writeThrough(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    used(handle, "WriteFile");
    return kSystemsOwnCalls.WriteFile(handle, buffer, count, written, overlapped);
}

// Handles the system hands out by other calls may take a closed one's value.
HANDLE createMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD high, DWORD low,
                     LPCWSTR name) {
    used(file, "CreateFileMappingW");
    HANDLE mapping = kSystemsOwnCalls.CreateFileMappingW(file, security, protection, high, low, name);
    script.closed.erase(mapping);
    return mapping;
}

HANDLE createMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
    HANDLE mutex = kSystemsOwnCalls.CreateMutexW(security, owned, name);
    script.closed.erase(mutex);
    return mutex;
}

void countedWait(DWORD) { ++script.waits; }

ULONGLONG fileIdOf(const std::string& path) {
    HANDLE handle = kSystemsOwnCalls.CreateFileW(fs::u8path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

class Win32Replacement : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        script.mp3 = fs::u8path(mp3).filename().wstring();
        script.path = fs::u8path(mp3).wstring();
        systemCalls.CreateFileW = createFile;
        systemCalls.CloseHandle = closeHandle;
        systemCalls.SetFileInformationByHandle = setInformation;
        systemCalls.GetFileInformationByHandleEx = getInformation;
        systemCalls.GetFileSizeEx = getSize;
        systemCalls.SetFilePointerEx = movePointer;
        systemCalls.ReadFile = readThrough;
        systemCalls.WriteFile = writeThrough;
        systemCalls.CreateFileMappingW = createMapping;
        systemCalls.CreateMutexW = createMutex;
        systemCalls.Sleep = countedWait;
    }
    void TearDown() override {
        systemCalls = kSystemsOwnCalls;
        if (script.reader != INVALID_HANDLE_VALUE) CloseHandle(script.reader);
    }

    Status embed() {
        ::testing::internal::CaptureStderr();
        rewrite::ReadSnapshot seen;
        std::unique_ptr<id3::Tag> tag;
        const Status read = test::readForWriting(mp3.c_str(), seen, tag);
        ::testing::internal::GetCapturedStderr();
        if (!read) return read;
        if (const Status put = id3::setCoverPicture(cover.c_str(), *tag); !put) return put;
        const Status written = rewrite::writeTag(mp3.c_str(), id3::RenderedTag(*tag), seen);
        if (script.reader != INVALID_HANDLE_VALUE) {
            kSystemsOwnCalls.CloseHandle(script.reader);
            script.reader = INVALID_HANDLE_VALUE;
        }
        return written;
    }

    std::size_t entries() const { return entriesOf(dir.path()).size(); }

    TempDir dir;
    const ByteVector original = concat({tag(3, frame23("TIT2", bytes("\x00Song")), 100), fakeAudio(300 * 1024)});
    const std::string mp3 = dir.write("song.mp3", original);
    const std::string cover = dir.write("cover.jpg", patternBytes(20 * 1024, 3));
};

// The last step refused: a holder keeps the rename out (in place, true),
// a holder there all along keeps the last look out until the waits run out
// (in place, true), a reader that shares no writing comes once the song is
// let go and keeps it out (false with its sharing violation, the song as
// it was, the let-go song never used).
TEST_F(Win32Replacement, ALastStepRefusedGoesInPlaceOrEndsWithTheMp3AsItWas) {
    struct Case {
        const char* name;
        bool refuseRename;
        bool holder;
        bool readerWhenLetGo;
        std::uint32_t code;
        int waits;
    };
    const Case cases[] = {
        {"rename refused", true, false, false, 0, 0},
        {"held all along, sharing everything", false, true, false, 0, 8},
        {"a reader comes once it is let go", false, false, true, ERROR_SHARING_VIOLATION, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(mp3, original);
        const ULONGLONG before = fileIdOf(mp3);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.holder) {
            holder = kSystemsOwnCalls.CreateFileW(fs::u8path(mp3).wstring().c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        script.update = INVALID_HANDLE_VALUE;
        script.waits = 0;
        script.refuseRename = c.refuseRename;
        script.readerWhenLetGo = c.readerWhenLetGo;
        const Status written = embed();
        if (holder != INVALID_HANDLE_VALUE) kSystemsOwnCalls.CloseHandle(holder);
        EXPECT_EQ(written.code(), c.code);
        EXPECT_EQ(script.waits, c.waits);
        EXPECT_EQ(script.misuse, "");
        EXPECT_EQ(fileIdOf(mp3), before);
        if (c.code != 0) {
            EXPECT_EQ(test::readFile(mp3), original);
        } else {
            EXPECT_NE(test::readFile(mp3), original);
        }
        EXPECT_EQ(entries(), 2u);
    }
}

// An indexer that holds the song for moments when the call opens it for
// update: waited out, each wait longer, the call ends true; one that holds
// it longer than the bound ends it with the sharing violation.
TEST_F(Win32Replacement, SharingViolationsAreWaitedOutWithinTheBound) {
    for (const int refusals : {2, 8, 9}) {
        SCOPED_TRACE(refusals);
        writeFile(mp3, original);
        script.waits = 0;
        script.refuseUpdateOpens = refusals;
        const Status written = embed();
        EXPECT_EQ(script.waits, std::min(refusals, 8));
        EXPECT_EQ(written.code(), refusals <= 8 ? 0u : static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(test::readFile(mp3) == original, refusals > 8);
    }
}

// The lock is the song's at its path, whatever spelling of the path reached
// it (the case, here), and not a file's that only got the same id; a
// holder that died leaves it to the next.
TEST_F(Win32Replacement, TheLockKeepsOurOtherCallsOutAndOutlivesNoHolder) {
    systemCalls = kSystemsOwnCalls;
    const std::string second = dir.file("SONG.MP3");
    auto first = openUtf8(mp3.c_str(), "rb");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->lockForUpdate());
    std::uint32_t other = 0;
    std::thread([&] {
        auto again = openUtf8(second.c_str(), "rb");
        other = again ? again->lockForUpdate().code() : 1;
    }).join();
    EXPECT_EQ(other, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    first.reset();
    std::thread([&] {
        auto again = openUtf8(second.c_str(), "rb");
        other = again ? again->lockForUpdate().code() : 1;
    }).join();
    EXPECT_EQ(other, 0u);

    // Taken by a thread that ends without letting it go: abandoned, and so
    // the next call's.
    std::thread([&] {
        auto dying = openUtf8(mp3.c_str(), "rb");
        if (dying && dying->lockForUpdate()) dying.release();  // its handles stay, its thread goes
    }).join();
    auto next = openUtf8(mp3.c_str(), "rb");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->lockForUpdate());
}

}  // namespace
}  // namespace zaver
