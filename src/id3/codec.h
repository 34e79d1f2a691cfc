// Integer codecs of the ID3v2 byte forms: big-endian and synchsafe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zaver::id3 {

// Shifts each of `count` bytes from `index` onward into the result, most
// significant first. The caller guarantees that the bytes exist.
std::int32_t readBigEndian(const std::uint8_t* bytes, std::size_t count, std::size_t index) noexcept;

std::array<std::uint8_t, 4> toBigEndian32(std::int32_t value) noexcept;

// (b3 << 21) | (b2 << 14) | (b1 << 7) | b0 with every bit of every byte: a
// byte with its top bit set overlaps its neighbour rather than being cut, so
// sizes written by taggers that ignore synchsafety still decode as before.
std::int32_t decodeSynchsafe(std::int32_t value) noexcept;

// Spreads `value` (below 2^28) over four bytes of seven bits each.
std::int32_t encodeSynchsafe(std::int32_t value) noexcept;

// Whether every one of the `length` bytes at `bytes` is zero: padding.
bool allZero(const std::uint8_t* bytes, std::size_t length) noexcept;

// The largest tag size that encodeSynchsafe can represent.
inline constexpr std::int64_t kMaxSynchsafe = (std::int64_t{1} << 28) - 1;

}  // namespace zaver::id3
