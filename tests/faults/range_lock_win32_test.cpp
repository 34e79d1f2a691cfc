// The DLL under Wine while another process holds a byte-range lock on part of
// the MP3, as an editor or a player that writes its own tags may: the call
// fails, and the MP3 is byte for byte as it was. Windows refuses other
// programs' writes into a locked range (and with an exclusive lock, their
// reads); Wine refuses only other locks. The call's own lock on the whole
// file is refused on both, before anything has changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "embed_fixtures.h"
#include "support/files.h"
#include "support/temp_folder_win32.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;
using test::readFile;

fs::path sibling(const wchar_t* name) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / name;
}

// range_locker.exe holding its lock for the object's lifetime.
class RangeLock {
public:
    RangeLock(const fs::path& file, const ByteRange& range, bool exclusive) {
        static unsigned serial = 0;
        const std::wstring prefix =
            L"zaver-range-lock-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        const std::wstring lockedName = prefix + L"-locked";
        const std::wstring releaseName = prefix + L"-release";
        locked_ = CreateEventW(nullptr, TRUE, FALSE, lockedName.c_str());
        release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
        std::wstring command = L"\"" + sibling(L"range_locker.exe").wstring() + L"\" \"" + file.wstring() + L"\" " +
                               std::to_wstring(range.from) + L" " + std::to_wstring(range.to - range.from) + L" " +
                               (exclusive ? L"exclusive" : L"shared") + L" " + lockedName + L" " + releaseName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            return;
        }
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        const HANDLE either[] = {locked_, process_};
        held_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~RangeLock() {
        letGo();
        if (locked_ != nullptr) CloseHandle(locked_);
        if (release_ != nullptr) CloseHandle(release_);
    }
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;

    bool held() const { return held_; }
    // Ends the lock; true when the helper held it all along and let go.
    bool letGo() {
        if (process_ == nullptr) return false;
        SetEvent(release_);
        WaitForSingleObject(process_, 60000);
        DWORD code = 1;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return code == 0;
    }

private:
    HANDLE locked_ = nullptr;
    HANDLE release_ = nullptr;
    HANDLE process_ = nullptr;
    bool held_ = false;
};

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

struct LockCase {
    Layout layout;
    bool exclusive;
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << layoutName(c.layout) << (c.exclusive ? ", exclusive lock" : ", shared lock");
}

class LockedRange : public ::testing::TestWithParam<LockCase> {
protected:
    test::TempDir work_;
    test::TempDir temporary_;
};

TEST_P(LockedRange, EveryRangeEndsInFalseWithTheMp3AsItWas) {
    test::ScopedTempFolder temporaryFolder(temporary_.path());
    // Several copy blocks of audio, and a tag written in more than one piece.
    const auto [original, pictureBytes] = layoutFixture(GetParam().layout, 2 * 1024 * 1024 + 333, 600 * 1024);
    const std::string mp3 = work_.file("song.mp3");
    const std::string picture = work_.write("cover.jpg", pictureBytes);

    test::writeFile(mp3, original);
    ASSERT_TRUE(embed(mp3, picture));
    const ByteVector embedded = readFile(mp3);
    for (const auto& range : rangesWrittenBy(original, embedded)) {
        SCOPED_TRACE(describe(range));
        test::writeFile(mp3, original);
        RangeLock lock(fs::u8path(mp3), range, GetParam().exclusive);
        ASSERT_TRUE(lock.held()) << "the helper could not lock the range";
        EXPECT_FALSE(embed(mp3, picture));
        EXPECT_TRUE(lock.letGo()) << "the helper lost its lock or failed";
        EXPECT_EQ(readFile(mp3), original);
        EXPECT_TRUE(entriesOf(temporary_.path()).empty());
        if (HasFailure()) return;
    }
}

std::vector<LockCase> lockCases() {
    std::vector<LockCase> cases;
    for (Layout layout : kEveryLayout) {
        for (const bool exclusive : {false, true}) cases.push_back({layout, exclusive});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ByAnotherProcess, LockedRange, ::testing::ValuesIn(lockCases()), [](const auto& test) {
    return layoutName(test.param.layout) + (test.param.exclusive ? "Exclusive" : "Shared");
});

}  // namespace
}  // namespace zaver::faults
