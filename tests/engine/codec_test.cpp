#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "id3/codec.h"
#include "id3/synch.h"

using namespace zaver::id3;

namespace {

struct SynchsafeCase {
    std::uint8_t bytes[4];
    std::int32_t decoded;
};

// Decoding ORs every bit of every byte: a set top bit overlaps its neighbour.
constexpr SynchsafeCase kDecodeCases[] = {
    {{0x00, 0x00, 0x00, 0x00}, 0},
    {{0x00, 0x00, 0x02, 0x01}, 257},
    {{0x00, 0x00, 0x01, 0x00}, 128},
    {{0x00, 0x00, 0x00, 0xFF}, 255},               // top bit kept, not cut off
    {{0x00, 0x00, 0x01, 0xFF}, 0xFF},              // 0x80 | 0xFF overlap
    {{0x7F, 0x7F, 0x7F, 0x7F}, (1 << 28) - 1},
    {{0xFF, 0xFF, 0xFF, 0xFF}, (1 << 29) - 1},     // the largest a file can declare
};

TEST(Synchsafe, DecodesWithOrSemantics) {
    for (const auto& c : kDecodeCases) {
        EXPECT_EQ(decodeSynchsafe(readBigEndian(c.bytes, 4, 0)), c.decoded)
            << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' ' << int(c.bytes[2]) << ' ' << int(c.bytes[3]);
    }
}

TEST(Synchsafe, EncodesEveryValueBelow2To28AndDecodesItBack) {
    const std::int32_t values[] = {0, 1, 127, 128, 257, 2048, 16383, 16384, 2072 + 12345, (1 << 21) + 5,
                                   (1 << 28) - 1};
    for (const std::int32_t v : values) {
        const auto b = toBigEndian32(encodeSynchsafe(v));
        for (const std::uint8_t byte : b) EXPECT_EQ(byte & 0x80, 0) << v;
        EXPECT_EQ(decodeSynchsafe(readBigEndian(b.data(), 4, 0)), v);
    }
    EXPECT_EQ(toBigEndian32(encodeSynchsafe(257)), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x02, 0x01}));
}

TEST(BigEndian, ReadsAndWritesMostSignificantFirst) {
    const std::uint8_t bytes[] = {0xAA, 0x12, 0x34, 0x56, 0x78, 0xBB};
    EXPECT_EQ(readBigEndian(bytes, 4, 1), 0x12345678);
    EXPECT_EQ(readBigEndian(bytes, 2, 3), 0x5678);
    EXPECT_EQ(readBigEndian(bytes, 0, 0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(readBigEndian(bytes, 4, 0)), 0xAA123456u);  // wraps, no UB
    EXPECT_EQ(toBigEndian32(0x000000C8), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0xC8}));
    EXPECT_EQ(toBigEndian32(-1), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Each FF 00 loses its zero, and only that zero.
TEST(Resynchronise, DropsTheZeroBehindEachFf) {
    using Bytes = std::vector<std::uint8_t>;
    const std::pair<Bytes, Bytes> cases[] = {
        {{}, {}},
        {{0xFF, 0x00}, {0xFF}},
        {{0xFF, 0x00, 0x00}, {0xFF, 0x00}},              // the second zero was written by the tagger
        {{0xFF, 0x00, 0xFF, 0x00}, {0xFF, 0xFF}},
        {{0xFF, 0xFF, 0x00, 0xE0}, {0xFF, 0xFF, 0xE0}},
        {{0x00, 0xFF}, {0x00, 0xFF}},                    // an FF at the end stays
        {{0xFE, 0x00, 0xFF, 0xE0}, {0xFE, 0x00, 0xFF, 0xE0}},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(resynchronise(in.data(), in.size()), out);
        EXPECT_EQ(hasUnsynchronisation(in.data(), in.size()), in != out);
    }
}

}  // namespace
