// Win32 path rules that the platform layer applies before a path reaches the
// file system. Pure functions of the path, so that tests can check them with
// tables; only longPathForm asks the system, and only to make a path full.
#pragma once

#include <string>

namespace zaver {

// True when the path names a device instead of a file: a reserved DOS name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) as its last part, in
// any folder and with any extension, or a \\.\ or \\?\ path that names a
// device or volume itself. Opening one may block or touch hardware.
bool namesDevice(const std::wstring& path);

// The form of `path` to hand to the file system: an absolute path (drive or
// UNC) of MAX_PATH characters or more made full (`/` becomes `\`, `.` and
// `..` resolved) and given the \\?\ or \\?\UNC\ prefix, which lifts the
// limit. Any other path, and a path that has a prefix already, stays as is.
std::wstring longPathForm(const std::wstring& path);

}  // namespace zaver
