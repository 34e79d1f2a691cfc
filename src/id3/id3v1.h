// An ID3v1 tag, the 128 bytes at the end of a file: read for showing, and
// for the fields a new 2.3 tag takes over when there is no ID3v2 tag. Never
// written: the tag stays behind the audio as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace zaver::id3 {

inline constexpr std::size_t kId3v1Length = 128;
inline constexpr std::uint8_t kId3v1NoGenre = 255;

struct Id3v1Tag {
    // In UTF-8 from the tag's ISO-8859-1, cut at the first zero byte,
    // trailing spaces taken off.
    std::string title, artist, album, year, comment;
    std::optional<std::uint8_t> track;  // ID3v1.1 only
    std::uint8_t genre = kId3v1NoGenre;
};

// True when the `count` bytes are an ID3v1 tag ("TAG" and 125 more).
bool isId3v1Tag(const std::uint8_t* bytes, std::size_t count) noexcept;

// The fields of the `count` bytes, which must be one whole ID3v1 tag.
std::optional<Id3v1Tag> parseId3v1(const std::uint8_t* bytes, std::size_t count);

// The ID3v1 tag at the end of the file named by the UTF-8 `path`; none when
// there is none, and when it cannot be read, which `why` tells.
std::optional<Id3v1Tag> readId3v1File(const char* path, Status& why);
std::optional<Id3v1Tag> readId3v1File(const char* path);

// The name of one of the 80 genres of the original list; empty for others.
std::string_view id3v1GenreName(std::uint8_t genre) noexcept;

}  // namespace zaver::id3
