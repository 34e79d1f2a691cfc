// ID3v2 text in its four encodings: decoded to UTF-8 for showing, to UTF-16
// units for taking over, and written as UTF-16 with a byte order mark. The
// one place that reads text; the read-only side and the engine both use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tag.h"

namespace zaver::id3 {

enum class TextEncoding : std::uint8_t { latin1 = 0, utf16 = 1, utf16be = 2, utf8 = 3 };

bool isKnownEncoding(std::uint8_t encoding) noexcept;

// One zero byte ends Latin-1 and UTF-8 text, two at an even distance from
// the text's start end UTF-16.
std::size_t terminatorLength(std::uint8_t encoding) noexcept;

// Where the terminator of the text that starts at `start` lies, or `end`
// when the text runs to the end unterminated.
std::size_t findTerminator(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t start,
                           std::size_t end) noexcept;

// UTF-8 for `count` bytes of text, for showing. UTF-16 without a byte-order
// mark is read little-endian, as the taggers that leave it out write it; an
// unknown encoding is read as Latin-1; UTF-8 is given as it stands.
std::string decodeText(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count);

// The UTF-16 code units of `count` bytes of text in a known encoding, by the
// same rules, a byte order mark not among them. None when the text cannot
// be decoded: UTF-8 that is not well formed, UTF-16 with an odd byte at its
// end or a surrogate without its partner (high or low), an unknown encoding.
std::optional<std::u16string> decodeUnits(std::uint8_t encoding, const std::uint8_t* bytes, std::size_t count);

// Appends `units` as encoding 1 writes them: a byte order mark, then
// little-endian units (the order that taggers and readers of 2.3 share).
void appendUtf16WithBom(Bytes& out, std::u16string_view units);

// Whether a frame id names a text frame ("T..."), whose content is an
// encoding byte and one or more values.
bool isTextFrameId(const std::array<std::uint8_t, 4>& id) noexcept;

// The values of a text frame's content, in UTF-8 and in order. A terminator
// at the very end ends the last value rather than starting an empty one.
std::vector<std::string> textValues(const Bytes& content);

}  // namespace zaver::id3
