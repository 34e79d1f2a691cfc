// The platform's codes grouped as the library's table of causes groups them
// (docs/library.md), so that whoever words a failure (the tool) tells a
// missing file from a refused one, a held one or a full disk by one table
// per platform: failure_group_posix.cpp, failure_group_win32.cpp.
#pragma once

#include <cstdint>

namespace zaver {

enum class FailureGroup {
    missing,   // the file or a folder on its path does not exist
    refused,   // no permission, a read-only file or medium
    busy,      // another program or call holds the file, or it changed: try again
    noRoom,    // the disk is full
    tooLarge,  // more than a tag or a file can hold
    other,
};

// The group of a code of Status (an errno value on POSIX, a Win32 error on Windows).
FailureGroup failureGroup(std::uint32_t code) noexcept;

}  // namespace zaver
