// Every call the Win32 platform layer makes into the system, as one table
// that a test may change (as SQLite's os_win.c keeps its aSyscall[]): a
// suite that links the engine replaces an entry to make that call fail,
// stop half way or do what another program would do between two steps, and
// puts the table back afterwards. Each entry starts as a forwarder to the
// system's own function, called by name, so it goes through the module's
// import address table like any other call: a host that patches that table
// meets the same calls in the shipped DLL. The entries take the system's
// arguments with the compiler's own calling convention. The thread's last
// error is no entry: a replacement sets it as the system would.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver {

struct SystemCalls {
    HANDLE (*CreateFileW)(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE model);
    BOOL (*CloseHandle)(HANDLE handle);
    BOOL (*ReadFile)(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped);
    BOOL (*WriteFile)(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL (*SetFilePointerEx)(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
    BOOL (*GetFileSizeEx)(HANDLE handle, PLARGE_INTEGER size);
    BOOL (*SetEndOfFile)(HANDLE handle);
    DWORD (*GetFileType)(HANDLE handle);
    DWORD (*GetFileAttributesW)(LPCWSTR name);
    BOOL (*LockFileEx)(HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED from);
    BOOL (*UnlockFileEx)(HANDLE handle, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED from);
    BOOL (*GetFileInformationByHandleEx)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                         DWORD size);
    BOOL (*GetFileInformationByHandle)(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);
    BOOL (*GetVolumeInformationByHandleW)(HANDLE handle, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                                          LPDWORD componentLength, LPDWORD flags, LPWSTR fileSystemName,
                                          DWORD fileSystemNameSize);
    DWORD (*GetFinalPathNameByHandleW)(HANDLE handle, LPWSTR path, DWORD size, DWORD flags);
    BOOL (*GetVolumePathNameW)(LPCWSTR name, LPWSTR root, DWORD size);
    BOOL (*GetDiskFreeSpaceExW)(LPCWSTR root, PULARGE_INTEGER callerFree, PULARGE_INTEGER total,
                                PULARGE_INTEGER free);
    HANDLE (*CreateFileMappingW)(HANDLE handle, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD sizeHigh,
                                 DWORD sizeLow, LPCWSTR name);
    LPVOID (*MapViewOfFile)(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T count);
    BOOL (*UnmapViewOfFile)(LPCVOID view);
    void (*GetSystemInfo)(LPSYSTEM_INFO information);
    int (*MultiByteToWideChar)(UINT codePage, DWORD flags, LPCCH text, int count, LPWSTR wide, int wideCount);
    DWORD (*GetTempPathW)(DWORD size, LPWSTR path);
    DWORD (*GetFullPathNameW)(LPCWSTR name, DWORD size, LPWSTR full, LPWSTR* filePart);
    BOOL (*QueryPerformanceCounter)(LARGE_INTEGER* ticks);
    DWORD (*GetCurrentProcessId)();
    DWORD (*GetCurrentThreadId)();
    BOOL (*FlushFileBuffers)(HANDLE handle);
    BOOL (*SetFileInformationByHandle)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
    BOOL (*DeleteFileW)(LPCWSTR name);
    DWORD (*GetShortPathNameW)(LPCWSTR name, LPWSTR shortName, DWORD size);
    DWORD (*GetLongPathNameW)(LPCWSTR name, LPWSTR longName, DWORD size);
    int (*CompareStringOrdinal)(LPCWCH one, int oneCount, LPCWCH other, int otherCount, BOOL ignoreCase);
    HANDLE (*FindFirstStreamW)(LPCWSTR name, STREAM_INFO_LEVELS level, LPVOID stream, DWORD flags);
    BOOL (*FindNextStreamW)(HANDLE find, LPVOID stream);
    BOOL (*FindClose)(HANDLE find);
    HANDLE (*FindFirstFileW)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
    BOOL (*FindNextFileW)(HANDLE find, LPWIN32_FIND_DATAW found);
    BOOL (*SetFileShortNameW)(HANDLE handle, LPCWSTR shortName);
    HANDLE (*CreateMutexW)(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name);
    DWORD (*WaitForSingleObject)(HANDLE handle, DWORD milliseconds);
    BOOL (*ReleaseMutex)(HANDLE mutex);
    // A sharing violation's wait (retry_win32.h): a test counts them.
    void (*Sleep)(DWORD milliseconds);
    // ntdll's, found by name when called (the module imports only the
    // kernel and the C runtime); STATUS_NOT_IMPLEMENTED where there is none.
    LONG (*NtQuerySecurityObject)(HANDLE handle, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor,
                                  ULONG size, PULONG needed);
};

// The table the layer calls through; the system's own functions unless a
// test has changed an entry.
extern SystemCalls systemCalls;
// The system's own functions, for a test to put back or to call on.
extern const SystemCalls kSystemsOwnCalls;

}  // namespace zaver
