#include "codec.h"

#include <algorithm>

namespace zaver::id3 {

bool allZero(const std::uint8_t* bytes, std::size_t length) noexcept {
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

std::int32_t readBigEndian(const std::uint8_t* bytes, std::size_t count, std::size_t index) noexcept {
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < count; ++i) result = (result << 8) | bytes[index + i];
    return static_cast<std::int32_t>(result);
}

std::array<std::uint8_t, 4> toBigEndian32(std::int32_t value) noexcept {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

std::int32_t decodeSynchsafe(std::int32_t value) noexcept {
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint32_t b3 = (v >> 24) & 0xFF, b2 = (v >> 16) & 0xFF, b1 = (v >> 8) & 0xFF, b0 = v & 0xFF;
    return static_cast<std::int32_t>((b3 << 21) | (b2 << 14) | (b1 << 7) | b0);
}

std::int32_t encodeSynchsafe(std::int32_t value) noexcept {
    auto v = static_cast<std::uint32_t>(value);
    for (const std::uint32_t mask : {0x7Fu, 0x7FFFu, 0x7FFFFFu}) v = (v & mask) | ((v & ~mask) << 1);
    return static_cast<std::int32_t>(v);
}

}  // namespace zaver::id3
