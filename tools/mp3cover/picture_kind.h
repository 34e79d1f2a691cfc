// Whether a file is a picture by its first bytes, and which kind. The tool
// never puts a tag into a picture nor writes a cover over anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mp3cover {

// "PNG", "JPEG", "GIF", "WebP" or "BMP"; none for anything else.
std::optional<std::string_view> pictureKind(const std::uint8_t* bytes, std::size_t count) noexcept;

// What bytes that are no picture look like, for messages: "an MP3", "a
// text file", or nothing when the tool cannot tell.
std::string_view lookalike(const std::uint8_t* bytes, std::size_t count) noexcept;

}  // namespace mp3cover
