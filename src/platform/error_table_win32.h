// The one table of the Win32 errors the library meets: for each, the errno
// value closest to it (for the text of the reader's messages) and its group
// among the causes of false (failure_group.h). Windows only.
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
};

// EINVAL and other for an error not in the table.
ErrorMeaning meaningOf(std::uint32_t error) noexcept;

}  // namespace zaver
