// The one table of the Win32 errors the library meets: for each, the errno
// value closest to it (for the text of the reader's messages), its group
// among the causes of false (failure_group.h), whether it is the system
// refusing a step (isRefusal) and whether it says the step does not exist
// here. Windows only.
#pragma once

#include <cstdint>

#include "failure_group.h"

namespace zaver {

// A folder where a file is wanted: not among the SDK's names in every
// toolchain's headers.
inline constexpr std::uint32_t kErrorDirectoryNotSupported = 336;

struct ErrorMeaning {
    int errnoValue;
    FailureGroup group;
    bool refusal = false;     // a step the system refuses: it may be done another way
    bool unsupported = false; // a step this system or volume does not have
};

// EINVAL and other, neither refusal nor unsupported, for an error not in
// the table.
ErrorMeaning meaningOf(std::uint32_t error) noexcept;

}  // namespace zaver
