// The unsynchronisation scheme of ID3v2: a writer puts a zero byte behind
// every FF that could be taken for the start of an MPEG frame sync; a reader
// takes those zeros out again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tag.h"

namespace zaver::id3 {

// Whether `bytes` hold an FF 00 pair, that is whether resynchronising them
// changes anything.
bool hasUnsynchronisation(const std::uint8_t* bytes, std::size_t length) noexcept;

// `bytes` with every FF 00 turned into FF. Throws std::bad_alloc.
Bytes resynchronise(const std::uint8_t* bytes, std::size_t length);

}  // namespace zaver::id3
