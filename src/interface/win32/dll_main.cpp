// The load and unload notification: the library keeps no state, so there is
// nothing to set up or tear down. The runtime's own start-up runs around it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
