// Which file a name leads to, as the system tells it: the device and the
// file number, the same under every name and hard link of one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace mp3cover {

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// None when the file cannot be examined (its own check says why).
std::optional<FileIdentity> fileIdentity(const std::string& utf8Path);

}  // namespace mp3cover
