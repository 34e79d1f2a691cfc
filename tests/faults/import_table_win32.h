// A loaded module's import address table: the slots the loader fills with
// the addresses of the functions the module imports, and through which every
// one of its calls into another DLL goes. A test that replaces a slot meets
// each such call of the module, and of that module only, without a byte of
// the module changed on disk.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver::faults {

// Puts `replacement` into `module`'s slot for `function` (by name) of
// `dll` (case ignored) and gives what the slot held; null, with nothing
// changed, when the module imports no such function.
void* replaceImport(HMODULE module, const char* dll, const char* function, void* replacement);

}  // namespace zaver::faults
