// Every call a loaded module makes into one DLL (kernel32, say) made a point
// at which a test acts: a small thunk in front of each slot of the module's
// import address table runs the test's action, then jumps on to the real
// function with the caller's arguments untouched, whatever its signature. A
// sweep over "the Nth call of any function the DLL imports" needs no list of
// the functions, so it keeps up with a DLL that starts calling a new one.
#pragma once

#include <functional>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver::faults {

// Puts the thunks in front of each function `module` imports from `dll`, once
// per process (later calls do nothing); false when there are none.
bool installImportPoints(HMODULE module, const char* dll);

// Runs `action` with the function's name before each call through the
// thunks made on this thread, until disarmImportPoints; other threads' calls
// go straight through. The action runs with the module's last error kept
// for it, and must not call into the module.
void armImportPoints(std::function<void(const char* function)> action);
void disarmImportPoints();

}  // namespace zaver::faults
