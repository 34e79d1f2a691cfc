// The layouts of the frames that begin with a text encoding byte, as the 2.3
// standard lays them out (2.4 keeps them): which fields follow the encoding
// byte, and which of them are text in that encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zaver::id3 {

enum class FieldKind : std::uint8_t {
    latin1,      // ISO-8859-1 whatever the frame's encoding, with its zero byte
    fixed,       // `length` bytes
    string,      // in the frame's encoding, with its terminator
    values,      // to the end, in the frame's encoding: a text frame's value (2.4: values, NUL-separated)
    text,        // to the end, in the frame's encoding: one text, or strings with terminators between
    syncedText,  // to the end: strings in the frame's encoding, each with its terminator and a 4-byte time
    binary,      // to the end, as it stands
};

struct Field {
    FieldKind kind;
    std::uint8_t length = 0;  // for `fixed`
};

struct FrameLayout {
    std::array<Field, 7> fields{};
    std::size_t count = 0;
};

// The fields behind the encoding byte of a frame with this id; none for a
// frame whose layout has no encoding byte or is not known.
const FrameLayout* encodedFrameLayout(const std::array<std::uint8_t, 4>& id) noexcept;

}  // namespace zaver::id3
