#include "retry_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "system_calls_win32.h"

namespace zaver::win32 {

bool waitOutSharing(int& attempt) noexcept {
    const DWORD error = ::GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || attempt >= kSharingRetries) return false;
    ++attempt;
    systemCalls.Sleep(kFirstWaitMs * static_cast<DWORD>(attempt));
    ::SetLastError(error);
    return true;
}

}  // namespace zaver::win32
