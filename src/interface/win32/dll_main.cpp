// The load and unload notification. The library keeps no state of its own;
// what an unload has to give back is the C++ runtime's.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace __gnu_cxx {
// libstdc++'s own release of what it keeps for the process's lifetime (the
// emergency pool for exceptions, some 18 KiB on x86 and 70 KiB on x64).
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

// The runtime's locks are a count and a semaphore each, made once and never
// closed, since the runtime expects to live as long as the process: in the
// 32-bit module the lock of the unwinder's frame tables (which its start-up
// registers) and the exception pool's; an unload would leave each behind.
// The library makes no lock of its own, so every semaphore the module makes
// is one of them. More than the runtime ever makes; any beyond stay open.
constexpr LONG kMostSemaphores = 16;
HANDLE runtimeSemaphores[kMostSemaphores];
LONG semaphoreCount = 0;

HANDLE WINAPI noteSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
    const HANDLE semaphore = CreateSemaphoreExW(security, initial, maximum, name, 0, SEMAPHORE_ALL_ACCESS);
    if (semaphore != nullptr) {
        const LONG slot = InterlockedIncrement(&semaphoreCount) - 1;
        if (slot < kMostSemaphores) runtimeSemaphores[slot] = semaphore;
    }
    return semaphore;
}

}  // namespace

// The module's own slot for CreateSemaphoreW, through which the runtime's
// code calls it: defined here instead of by the import library, so that
// each semaphore is noted.
#if defined(__i386__)
extern "C" decltype(&CreateSemaphoreW) importedCreateSemaphore __asm__("__imp__CreateSemaphoreW@16");
#else
extern "C" decltype(&CreateSemaphoreW) importedCreateSemaphore __asm__("__imp_CreateSemaphoreW");
#endif
decltype(&CreateSemaphoreW) importedCreateSemaphore = noteSemaphore;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only a FreeLibrary (reserved is null) outlives the memory: at the
    // process's end the system takes it back, and other threads may be gone
    // half way through a throw.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        __gnu_cxx::__freeres();
        // No thread runs the module's code any more; the runtime's own
        // clean-up after this only takes its locks uncontended, which
        // touches no semaphore.
        const LONG count = semaphoreCount < kMostSemaphores ? semaphoreCount : kMostSemaphores;
        for (LONG i = 0; i < count; ++i) CloseHandle(runtimeSemaphores[i]);
    }
    return TRUE;
}
