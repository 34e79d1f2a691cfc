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

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only a FreeLibrary (reserved is null) outlives the memory: at the
    // process's end the system takes it back, and other threads may be gone
    // half way through a throw.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
    return TRUE;
}
