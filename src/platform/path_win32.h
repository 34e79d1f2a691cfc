// Win32 path rules that the platform layer applies before a path reaches the
// file system. Pure functions of the path, so that tests can check them with
// tables; only longPathForm asks the system, and only to make a path full.
#pragma once

#include <string>

namespace zaver {

// True when the path names a device instead of a file: a reserved DOS name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) as its last part, in
// any folder, with any extension, trailing dots or spaces; or a path in the
// \\.\, \\?\ or \??\ namespace (either separator, GLOBALROOT and Global
// followed) that does not lead into a file system by a drive, a volume GUID,
// a share or a pipe name with a path behind it. Opening one may block or
// touch hardware.
bool namesDevice(const std::wstring& path);

// The form of `path` to hand to the file system: a path whose full form
// (GetFullPathNameW: the current folder in front of a relative, C:x or \x
// path, `/` made `\`, `.` and `..` resolved) reaches MAX_PATH characters is
// given that full form with the \\?\ or \\?\UNC\ prefix, which lifts the
// limit. Any other path, and one in a namespace of its own already, stays as is.
std::wstring longPathForm(const std::wstring& path);

}  // namespace zaver
