// Win32 volume rules that the platform layer applies to an open file's
// volume. A pure function of what GetVolumeInformationByHandleW reports, so
// that tests can check it with a table.
#pragma once

#include <string>

namespace zaver {

// True when the volume writes an overwritten block somewhere new, so that
// overwriting needs free room: ReFS (which does for files with integrity
// streams, and is taken as doing so for all), a btrfs driver, or any volume
// that says it shares blocks between files (FILE_SUPPORTS_BLOCK_REFCOUNTING).
bool copiesOnWrite(const std::wstring& fileSystemName, unsigned long fileSystemFlags);

}  // namespace zaver
