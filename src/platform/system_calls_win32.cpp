/*
 * Fills two tables of function pointers through which calls into Windows go: a constant one
 * holding the forwarders, and a writable copy of it that callers use. Each captureless lambda
 * converts to the pointer type of its entry, and that type fixes the parameters of a generic one,
 * so a changed signature in the header carries through here. The initialisers must stand in the
 * order of the struct's members, as C++ requires of designated ones. The header's extern
 * declaration gives the constant table external linkage, which constexpr alone would not.
 */
#include "system_calls_win32.h"

namespace zaver {

// Forwarders rather than the functions' addresses: each call looks the
// function up in the import address table at the moment it is made. (Each
// generic forwarder takes the entry's own argument types.)
constexpr SystemCalls kSystemsOwnCalls = {
    .CreateFileW = [](auto... arguments) { return ::CreateFileW(arguments...); },
    .CloseHandle = [](auto... arguments) { return ::CloseHandle(arguments...); },
    .ReadFile = [](auto... arguments) { return ::ReadFile(arguments...); },
    .WriteFile = [](auto... arguments) { return ::WriteFile(arguments...); },
    .SetFilePointerEx = [](auto... arguments) { return ::SetFilePointerEx(arguments...); },
    .GetFileSizeEx = [](auto... arguments) { return ::GetFileSizeEx(arguments...); },
    .SetEndOfFile = [](auto... arguments) { return ::SetEndOfFile(arguments...); },
    .GetFileType = [](auto... arguments) { return ::GetFileType(arguments...); },
    .GetFileAttributesW = [](auto... arguments) { return ::GetFileAttributesW(arguments...); },
    .LockFileEx = [](auto... arguments) { return ::LockFileEx(arguments...); },
    .UnlockFileEx = [](auto... arguments) { return ::UnlockFileEx(arguments...); },
    .GetFileInformationByHandleEx = [](auto... arguments) { return ::GetFileInformationByHandleEx(arguments...); },
    .GetFileInformationByHandle = [](auto... arguments) { return ::GetFileInformationByHandle(arguments...); },
    .GetVolumeInformationByHandleW = [](auto... arguments) { return ::GetVolumeInformationByHandleW(arguments...); },
    .GetFinalPathNameByHandleW = [](auto... arguments) { return ::GetFinalPathNameByHandleW(arguments...); },
    .GetVolumePathNameW = [](auto... arguments) { return ::GetVolumePathNameW(arguments...); },
    .GetDiskFreeSpaceExW = [](auto... arguments) { return ::GetDiskFreeSpaceExW(arguments...); },
    .CreateFileMappingW = [](auto... arguments) { return ::CreateFileMappingW(arguments...); },
    .MapViewOfFile = [](auto... arguments) { return ::MapViewOfFile(arguments...); },
    .UnmapViewOfFile = [](auto... arguments) { return ::UnmapViewOfFile(arguments...); },
    .GetSystemInfo = [](auto... arguments) { ::GetSystemInfo(arguments...); },
    .MultiByteToWideChar = [](auto... arguments) { return ::MultiByteToWideChar(arguments...); },
    .GetTempPathW = [](auto... arguments) { return ::GetTempPathW(arguments...); },
    .GetFullPathNameW = [](auto... arguments) { return ::GetFullPathNameW(arguments...); },
    .QueryPerformanceCounter = [](auto... arguments) { return ::QueryPerformanceCounter(arguments...); },
    .GetCurrentProcessId = [] { return ::GetCurrentProcessId(); },
    .GetCurrentThreadId = [] { return ::GetCurrentThreadId(); },
    .FlushFileBuffers = [](auto... arguments) { return ::FlushFileBuffers(arguments...); },
    .SetFileInformationByHandle = [](auto... arguments) { return ::SetFileInformationByHandle(arguments...); },
    .DeleteFileW = [](auto... arguments) { return ::DeleteFileW(arguments...); },
    .GetShortPathNameW = [](auto... arguments) { return ::GetShortPathNameW(arguments...); },
    .GetLongPathNameW = [](auto... arguments) { return ::GetLongPathNameW(arguments...); },
    .CompareStringOrdinal = [](auto... arguments) { return ::CompareStringOrdinal(arguments...); },
    .FindFirstStreamW = [](auto... arguments) { return ::FindFirstStreamW(arguments...); },
    .FindNextStreamW = [](auto... arguments) { return ::FindNextStreamW(arguments...); },
    .FindClose = [](auto... arguments) { return ::FindClose(arguments...); },
    .FindFirstFileW = [](auto... arguments) { return ::FindFirstFileW(arguments...); },
    .FindNextFileW = [](auto... arguments) { return ::FindNextFileW(arguments...); },
    .SetFileShortNameW = [](auto... arguments) { return ::SetFileShortNameW(arguments...); },
    .CreateMutexW = [](auto... arguments) { return ::CreateMutexW(arguments...); },
    .WaitForSingleObject = [](auto... arguments) { return ::WaitForSingleObject(arguments...); },
    .ReleaseMutex = [](auto... arguments) { return ::ReleaseMutex(arguments...); },
    .Sleep = [](auto... arguments) { ::Sleep(arguments...); },
    .NtQuerySecurityObject =
        [](HANDLE handle, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor, ULONG size, PULONG needed) {
            using Query = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, PULONG);
            // Asked anew on each call, with nothing cached. GetModuleHandleW adds no reference to
            // the module, so there is no handle to release afterwards.
            const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
            // GetProcAddress returns a generic function pointer; the step through void* avoids
            // compiler warnings about casting between unlike function types. The target type must
            // keep WINAPI, since on 32-bit x86 the system's convention differs from the lambda's
            // own. A null module skips the lookup and leaves `query` null.
            const auto query = ntdll != nullptr ? reinterpret_cast<Query>(reinterpret_cast<void*>(
                                                      ::GetProcAddress(ntdll, "NtQuerySecurityObject")))
                                                : nullptr;
            // The constant exceeds LONG's positive range, hence the cast: as a 32-bit LONG it is
            // -1073741822, and a negative NTSTATUS reads as a failure.
            constexpr auto kNotImplemented = static_cast<LONG>(0xC0000002UL);
            // Without the function, neither `descriptor` nor `needed` is written, so a caller must
            // check the status before reading them. The outcome is this returned status, not a
            // BOOL with the thread's last error.
            return query != nullptr ? query(handle, what, descriptor, size, needed) : kNotImplemented;
        },
};

// Copied from a constant expression, so the table is filled before any dynamic initialiser runs
// and may be called through even from those. Replacing an entry leaves kSystemsOwnCalls as it was,
// and assigning that back restores them all. The entries are plain pointers without
// synchronisation: change them only while no other thread is calling through the table.
SystemCalls systemCalls = kSystemsOwnCalls;

}  // namespace zaver
