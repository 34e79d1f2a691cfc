// Puts a test's function in the place of one that a loaded module imports,
// by rewriting the module's import address table: so a test can do what
// another program would do at a chosen step of the DLL, in the DLL that
// ships, without a build of its own.
#pragma once

#include <windows.h>

namespace zaver::test {

// Replaces the function that `module` imports under `name` (from whichever
// DLL) with `replacement`; gives the function it called before, or null when
// `module` imports no such name. Call again with that to undo.
void* replaceImport(HMODULE module, const char* name, void* replacement);

}  // namespace zaver::test
