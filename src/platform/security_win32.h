// Windows security descriptors: whether a new file took the descriptor of
// the file it replaces. Windows only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "status.h"

namespace zaver::win32 {

// Whether two open files hold the same owner, group and DACL, ACE for ACE.
// ERROR_NOT_SUPPORTED when the system does not hand a descriptor out.
Status sameSecurity(HANDLE one, HANDLE other, bool& same) noexcept;

}  // namespace zaver::win32
