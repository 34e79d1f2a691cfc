// An ID3v1 tag, the 128 bytes at the end of a file, read back for showing.
// Read-only: the library neither reads nor writes this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zaver::id3 {

struct Id3v1Tag {
    std::string title, artist, album, year, comment;  // UTF-8, without padding
    std::optional<std::uint8_t> track;                 // ID3v1.1 only
    std::uint8_t genre = 255;                          // 255: none
};

// The fields of the `count` bytes, which must be one whole ID3v1 tag.
std::optional<Id3v1Tag> parseId3v1(const std::uint8_t* bytes, std::size_t count);

// The ID3v1 tag at the end of the file named by the UTF-8 `path`; none when
// there is none or it cannot be read.
std::optional<Id3v1Tag> readId3v1File(const char* path);

// The name of one of the 80 genres of the original list; empty for others.
std::string_view id3v1GenreName(std::uint8_t genre) noexcept;

}  // namespace zaver::id3
