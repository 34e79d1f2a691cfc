// The volume a file lies on: whether it copies on write, and the room an
// overwrite needs there.
#include "volume_win32.h"

#include <cwctype>
#include <string>

#include "file_win32.h"
#include "system_calls_win32.h"

namespace zaver {

namespace {

bool sameLetters(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    }
    // Both must end together: "ReFS" against "ReFS2" stops at i = 4 with b unfinished, so false.
    return i == a.size() && b[i] == L'\0';
}

}  // namespace

bool copiesOnWrite(const std::wstring& fileSystemName, unsigned long fileSystemFlags) {
    constexpr unsigned long kSupportsBlockRefcounting = 0x08000000;
    if ((fileSystemFlags & kSupportsBlockRefcounting) != 0) return true;
    return sameLetters(fileSystemName, L"ReFS") || sameLetters(fileSystemName, L"Btrfs");
}

using win32::errorCode;
using win32::systemError;

Status File::roomToOverwrite(std::uint64_t bytes) noexcept {
    wchar_t name[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (systemCalls.GetVolumeInformationByHandleW(native_->handle, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1) ==
        0) {
        return systemError();
    }
    try {
        if (!copiesOnWrite(name, flags)) return {};
        // The free room of the volume the file lies on, found by the file's
        // own final name, since another may stand at the path by now.
        const DWORD length = systemCalls.GetFinalPathNameByHandleW(native_->handle, nullptr, 0, FILE_NAME_NORMALIZED);
        if (length == 0) return systemError();
        std::wstring path(length, L'\0');
        if (systemCalls.GetFinalPathNameByHandleW(native_->handle, path.data(), length, FILE_NAME_NORMALIZED) == 0) {
            return systemError();
        }
        std::wstring root(path.size() + 1, L'\0');
        ULARGE_INTEGER free{};
        if (systemCalls.GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())) == 0 ||
            systemCalls.GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr) == 0) {
            return systemError();
        }
        // With room for the file system's own records of the new blocks.
        const std::uint64_t needed = bytes + bytes / 32 + (std::uint64_t{1} << 20);
        return free.QuadPart >= needed ? Status() : errorCode(ERROR_DISK_FULL);
    } catch (...) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver
