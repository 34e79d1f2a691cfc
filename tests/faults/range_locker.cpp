// Holds a byte-range lock on part of a file, as another program would, until
// told to let go. Arguments: the file, the first byte, the number of bytes,
// "shared" or "exclusive", and the names of two events: it sets the first
// once the lock is held and waits for the second. Exit code 0 when it held
// the lock and let go; anything else tells the test that it did not.
#include <cstdlib>
#include <cwchar>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 7) return 2;
    const unsigned long long from = std::wcstoull(args[2], nullptr, 10);
    const unsigned long long length = std::wcstoull(args[3], nullptr, 10);
    const bool exclusive = std::wcscmp(args[4], L"exclusive") == 0;

    // Sharing everything, and reading only (either kind of lock needs no
    // more), so that the lock and not the open is what refuses: the
    // library's open for update shares no writing with a writer.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(args[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(file, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) return 4;

    HANDLE locked = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[5]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, args[6]);
    if (locked == nullptr || release == nullptr) return 5;
    SetEvent(locked);
    if (WaitForSingleObject(release, 120000) != WAIT_OBJECT_0) return 6;
    UnlockFileEx(file, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
    CloseHandle(file);
    LocalFree(args);
    return 0;
}
