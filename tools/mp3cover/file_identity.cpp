/*
 * Reduces a path to the volume it is on and the file's number there, so that hard links, or a
 * symbolic link and its target, give equal pairs; a path that cannot be examined gives none.
 */
#include "file_identity.h"

#include "system_name.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace mp3cover {

#ifdef _WIN32

std::optional<FileIdentity> fileIdentity(const std::string& utf8Path) {
    const SystemName name(utf8Path);
    // No access asked for: a song another program holds is examined all the same.
    const HANDLE file = ::CreateFileW(name.path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    // The result is kept so that the handle is closed on failure too.
    const BOOL known = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (known == 0) return std::nullopt;
    // Widened before the shift, which 32 bits could not hold: high 1 and low 2 give 0x100000002.
    return FileIdentity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

#else

std::optional<FileIdentity> fileIdentity(const std::string& utf8Path) {
    const SystemName name(utf8Path);
    struct stat status {};
    // stat follows symbolic links; lstat would identify the link itself.
    if (::stat(name.path().c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

#endif

}  // namespace mp3cover
