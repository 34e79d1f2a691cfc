// What each system call a DLL call makes costs where the DLL runs: each
// timed alone, many times, on a file of the given size in %TMP%, the mean a
// call in microseconds. Under Wine most of a re-embed's time and the first
// embed's time above a durable copy are these calls (docs/performance.md).
//   cmake/wine-run.sh wine build/windows/call_costs.exe [calls] [megabytes]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The error code is read before fprintf runs, so call this straight after the failing call.
// std::exit skips the cleanup at the end of main, so the test file and its folder stay behind.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "call_costs: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
    std::exit(1);
}

// Only the difference of two results means anything, as the counter's zero point is arbitrary. At
// 10,000,000 ticks a second, 25 ticks come out as 2.5 us.
double nowUs() {
    // Queried once, on the first call and before the counter is read, so its cost stays out of the
    // measured interval.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / frequency;
}

// The mean includes the loop and the std::function dispatch, a small constant in every row. 200
// calls in 5000 us print as 25.0.
void timed(const char* what, int calls, const std::function<void()>& call) {
    call();  // the first may load a module or fill a cache
    const double start = nowUs();
    for (int i = 0; i < calls; ++i) call();
    std::printf("| %s | %.1f |\n", what, (nowUs() - start) / calls);
}

HANDLE open(const std::wstring& path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
    HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open the file");
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 48;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW ends its result with a backslash, so the folder name is appended directly.
    const std::wstring folder = std::wstring(temp) + L"call-costs\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"a long file name.mp3";
    {
        // CREATE_ALWAYS empties a file left by an earlier run.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) fail("cannot create the file");
        // Blocks of 1 MiB, so the default 48 gives 50,331,648 bytes.
        std::vector<char> block(1 << 20, 'x');
        for (std::size_t i = 0; i < megabytes; ++i) {
            DWORD written = 0;
            if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) fail("write");
        }
        // Written back here, before any timing, so that the disk work does not fall into the timed
        // calls.
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    std::printf("%d calls each, a %zu MB file\n\n| call | us a call |\n|---|---|\n", calls, megabytes);
    // Held open for all the handle-based rows. It shares only reading, so later opens must not ask
    // for write access, and must themselves share both reading and writing to be compatible with
    // it. Write access is needed for the FlushFileBuffers row.
    HANDLE file = open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    timed("CreateFileW + CloseHandle, reading", calls, [&] { CloseHandle(open(path, GENERIC_READ)); });
    timed("CreateFileW + CloseHandle, reading and writing", calls,
          [&] { CloseHandle(open(path + L"", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE)); });
    timed("GetFileAttributesW", calls, [&] { GetFileAttributesW(path.c_str()); });
    timed("GetFullPathNameW", calls, [&] {
        wchar_t full[MAX_PATH + 1];
        GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
    });
    timed("GetFileInformationByHandleEx(FileIdInfo)", calls, [&] {
        FILE_ID_INFO id{};
        GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id);
    });
    timed("GetFileInformationByHandleEx(FileStandardInfo)", calls, [&] {
        FILE_STANDARD_INFO standard{};
        GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard);
    });
    timed("GetFileInformationByHandleEx(FileBasicInfo)", calls, [&] {
        FILE_BASIC_INFO basic{};
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    });
    timed("GetFileInformationByHandle", calls, [&] {
        BY_HANDLE_FILE_INFORMATION information{};
        GetFileInformationByHandle(file, &information);
    });
    // Null buffers leave out everything but the flags; the difference from the next row is the
    // price of the name.
    timed("GetVolumeInformationByHandleW (flags)", calls, [&] {
        DWORD flags = 0;
        GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    });
    timed("GetVolumeInformationByHandleW (flags, file system name)", calls, [&] {
        DWORD flags = 0;
        wchar_t name[MAX_PATH + 1];
        GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1);
    });
    timed("GetShortPathNameW + GetLongPathNameW", calls, [&] {
        wchar_t other[MAX_PATH + 1];
        GetShortPathNameW(path.c_str(), other, MAX_PATH + 1);
        GetLongPathNameW(path.c_str(), other, MAX_PATH + 1);
    });
    timed("FindFirstStreamW + FindClose", calls, [&] {
        WIN32_FIND_STREAM_DATA stream;
        HANDLE found = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
        // FindClose may only be given a real search handle, and a file system without streams
        // returns none.
        if (found != INVALID_HANDLE_VALUE) FindClose(found);
    });
    timed("FindFirstFileW + FindClose", calls, [&] {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
    });
    timed("CreateMutexW + WaitForSingleObject + ReleaseMutex + CloseHandle", calls, [&] {
        // Created unowned, so the wait below is what takes it. Closing the last handle destroys
        // it, so each round normally pays for a new one.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, L"call-costs-mutex");
        WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    timed("LockFileEx + UnlockFileEx", calls, [&] {
        // A zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves make it
        // 2^64 - 1 bytes long. The unlock must name exactly the same range.
        OVERLAPPED from{};
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
    });
    timed("FlushFileBuffers, nothing written", calls, [&] { FlushFileBuffers(file); });
    timed("SetFilePointerEx + GetFileSizeEx", calls, [&] {
        LARGE_INTEGER size{};
        SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
        GetFileSizeEx(file, &size);
    });
    // Must come before the delete, since this handle does not share deletion; the folder can be
    // removed only once it is empty.
    CloseHandle(file);
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
