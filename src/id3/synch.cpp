#include "synch.h"

namespace zaver::id3 {

bool hasUnsynchronisation(const std::uint8_t* bytes, std::size_t length) noexcept {
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x00) return true;
    }
    return false;
}

Bytes resynchronise(const std::uint8_t* bytes, std::size_t length) {
    Bytes out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        // The zero behind an FF was put there by the writer: skip it.
        if (bytes[i] == 0xFF && i + 1 < length && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

}  // namespace zaver::id3
