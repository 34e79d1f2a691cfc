#include "range_lock_win32.h"

#include <string>

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;

fs::path sibling(const wchar_t* name) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / name;
}

}  // namespace

RangeLock::RangeLock(const fs::path& file, const ByteRange& range, bool exclusive) {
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
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    const HANDLE either[] = {locked_, process_};
    held_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
}

RangeLock::~RangeLock() {
    letGo();
    if (locked_ != nullptr) CloseHandle(locked_);
    if (release_ != nullptr) CloseHandle(release_);
}

bool RangeLock::letGo() {
    if (process_ == nullptr) return false;
    SetEvent(release_);
    WaitForSingleObject(process_, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return code == 0;
}

}  // namespace zaver::faults
