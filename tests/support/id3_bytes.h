// Builders for ID3v2 byte fixtures, so a test states a tag field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/files.h"

namespace zaver::test {

ByteVector bytes(std::string_view text);
// From a literal, embedded NULs included: bytes("\x00Title") is six bytes.
template <std::size_t N>
ByteVector bytes(const char (&literal)[N]) {
    return bytes(std::string_view(literal, N - 1));
}
ByteVector concat(std::initializer_list<ByteVector> parts);

// Seven bits per byte, most significant first.
ByteVector synchsafe32(std::uint32_t value);
ByteVector bigEndian32(std::uint32_t value);

// "ID3", major, revision 0, flags, synchsafe size.
ByteVector tagHeader(std::uint8_t major, std::uint8_t flags, std::uint32_t size);

// A frame with a plain (2.3) or synchsafe (2.4) size field.
ByteVector frame23(std::string_view id, const ByteVector& data, std::uint16_t flags = 0);
ByteVector frame24(std::string_view id, const ByteVector& data, std::uint16_t flags = 0);
// A version 2.2 frame: 3-character id, 3-byte big-endian size, no flags.
ByteVector frame22(std::string_view id, const ByteVector& data);

// A zero after every FF that is followed by 00, by three set top bits or by
// nothing, as a writer unsynchronises.
ByteVector unsynchronise(const ByteVector& in);

// A whole tag: header, the given frames, `padding` zero bytes.
ByteVector tag(std::uint8_t major, const ByteVector& frames, std::size_t padding = 0, std::uint8_t flags = 0);

// The payload this library writes for a front cover.
ByteVector coverPayload(std::string_view mimeType, const ByteVector& picture);

// A tag as this library writes it: version 2.3.0, the frames, 2048 bytes of padding.
ByteVector writtenTag(const ByteVector& frames);

// Some bytes that look like MPEG audio (frame syncs between filler).
ByteVector fakeAudio(std::size_t count);

}  // namespace zaver::test
