// Text from a tag made fit for one line of a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mp3cover {

// "\xNN" for one byte.
std::string escapedByte(std::uint8_t byte);

// The text with control characters and quotes escaped.
std::string printable(std::string_view utf8);

}  // namespace mp3cover
