// Why the library most likely returned false for a file, found by looking
// afterwards: the library itself says no more than false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mp3cover {

// The likely reason, or none when nothing is found. `coverLength` is the
// picture's size, which the new tag needs room for.
std::optional<std::string> likelyFailureReason(const std::string& mp3, std::uintmax_t coverLength);

}  // namespace mp3cover
