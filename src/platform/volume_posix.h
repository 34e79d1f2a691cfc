// What the POSIX layer knows of the volume under a file: whether it may
// write an overwritten block somewhere new, and how much room it has.
#pragma once

#include <cstdint>

#include "status.h"

namespace zaver::posix {

// Whether the file system under `fd` may copy an overwritten block.
Status copiesOnWrite(int fd, bool& copies) noexcept;
Status freeBytes(int fd, std::uint64_t& bytes) noexcept;
// Data written but not yet given its blocks, for the whole system; false
// when it cannot be known.
bool unwrittenBytes(std::uint64_t& bytes) noexcept;

}  // namespace zaver::posix
