#include "support/id3_bytes.h"

namespace zaver::test {

ByteVector bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector concat(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

ByteVector synchsafe32(std::uint32_t value) {
    return {static_cast<std::uint8_t>((value >> 21) & 0x7F), static_cast<std::uint8_t>((value >> 14) & 0x7F),
            static_cast<std::uint8_t>((value >> 7) & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

ByteVector bigEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

ByteVector tagHeader(std::uint8_t major, std::uint8_t flags, std::uint32_t size) {
    return concat({bytes("ID3"), {major, 0x00, flags}, synchsafe32(size)});
}

namespace {
ByteVector frameWithSize(std::string_view id, const ByteVector& size, const ByteVector& data, std::uint16_t flags) {
    return concat({bytes(id), size, {static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)}, data});
}
}  // namespace

ByteVector frame23(std::string_view id, const ByteVector& data, std::uint16_t flags) {
    return frameWithSize(id, bigEndian32(static_cast<std::uint32_t>(data.size())), data, flags);
}

ByteVector frame24(std::string_view id, const ByteVector& data, std::uint16_t flags) {
    return frameWithSize(id, synchsafe32(static_cast<std::uint32_t>(data.size())), data, flags);
}

ByteVector frame22(std::string_view id, const ByteVector& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    return concat({bytes(id), {static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                               static_cast<std::uint8_t>(size)},
                   data});
}

ByteVector unsynchronise(const ByteVector& in) {
    ByteVector out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || (in[i + 1] & 0xE0) == 0xE0)) {
            out.push_back(0x00);
        }
    }
    return out;
}

ByteVector tag(std::uint8_t major, const ByteVector& frames, std::size_t padding, std::uint8_t flags) {
    ByteVector out = concat({tagHeader(major, flags, static_cast<std::uint32_t>(frames.size() + padding)), frames});
    out.resize(out.size() + padding, 0);
    return out;
}

ByteVector coverPayload(std::string_view mimeType, const ByteVector& picture) {
    return concat({{0x00}, bytes(mimeType), {0x00, 0x03, 0x00}, picture});
}

ByteVector writtenTag(const ByteVector& frames) { return tag(3, frames, 2048); }

ByteVector fakeAudio(std::size_t count) {
    ByteVector audio = patternBytes(count, 7);
    for (std::size_t i = 0; i + 1 < count; i += 417) {
        audio[i] = 0xFF;
        audio[i + 1] = 0xFB;
    }
    return audio;
}

}  // namespace zaver::test
