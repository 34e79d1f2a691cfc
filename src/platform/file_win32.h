// What the Win32 platform files share: the open file's handle and the
// small steps every concern uses (a UTF-8 path widened, the error of the
// call that failed, which file a handle is, an open waited out through a
// sharing violation). Windows only; no header outside src/platform sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform.h"

namespace zaver {

struct File::Native {
    // INVALID_HANDLE_VALUE while a replacement has let the file go for its
    // rename: every call on it fails then, none touches a closed handle.
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE lock = nullptr;  // lockForUpdate's mutex, held until the File goes
    // Which file it is, asked once: Wine answers FileIdInfo slowly (about
    // half a millisecond), and an open file stays the file it is.
    FileIdentity identity{};
    bool identityKnown = false;
    // The file's name as its folder spells it, from the lock's question
    // (empty where the system did not say): the replacement takes it
    // instead of asking the folder, which Wine answers by reading it whole.
    std::wstring spelledName;
};

namespace win32 {

using WideBuffer = std::unique_ptr<wchar_t[]>;

Status errorCode(DWORD error) noexcept;
// The error of the call that just failed. A call that failed without
// saying why still fails.
Status systemError() noexcept;

// UTF-16 copy of a NUL-terminated UTF-8 string, or none. Ill-formed input
// is not refused: each bad sequence becomes U+FFFD.
WideBuffer widenUtf8(const char* text, Status& why) noexcept;

// Which file a handle is: the 128-bit id where the system has it (ReFS
// needs all of it), else the 64-bit index.
Status identityOf(HANDLE handle, FileIdentity& identity) noexcept;
// Whether another program deleted the file while it is open.
bool deletePending(HANDLE handle) noexcept;
// The identity of what stands at `path` now (a link itself unless
// `followLinks`), by an open for its attributes alone, which no holder's
// sharing refuses.
Status identityAt(const std::wstring& path, FileIdentity& identity, bool followLinks = true) noexcept;

// CreateFileW for an existing file, a sharing violation waited out.
HANDLE openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD flags) noexcept;
// The file at `path` (a long-path form already) opened for reading or for
// update as openUtf8 describes.
std::unique_ptr<File> openExisting(const std::wstring& path, bool forUpdate, Status& why) noexcept;
// A handle for update with the sharing of openExisting; none and `why`.
HANDLE openForUpdate(const std::wstring& path, Status& why) noexcept;

// Lets lockForUpdate's mutex go, if held.
void releaseLock(File::Native& native) noexcept;

// The full form of a path, long-path prefixed where it needs to be.
std::wstring fullPath(const std::wstring& path);
// The last part of a path.
std::wstring lastPart(const std::wstring& path);
bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) noexcept;

}  // namespace win32
}  // namespace zaver
