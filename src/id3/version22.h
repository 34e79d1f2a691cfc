// Tags of version 2.2 taken over into version 2.3: 3-character frame ids,
// 3-byte sizes and no frame flags, each frame given its 2.3 id (and, for
// the picture, its 2.3 payload) by one fixed table.
#pragma once

#include <cstdint>
#include <memory>

#include "reader.h"
#include "tag.h"

namespace zaver::id3 {

inline bool isVersion22(const TagHeader& header) noexcept { return header.major == 2; }

// Header flag of version 2.2 for a compression it never defined: such a tag
// cannot be read.
inline constexpr std::uint8_t kTagFlagV22Compression = 0x40;
inline constexpr std::size_t kFrameV22HeaderLength = 6;

// The version 2.2 tag `bytes` (header included) with every frame in its 2.3
// form. None when the tag is compressed, when a frame has no 2.3 form or
// cannot be read (it runs past the tag, or non-zero bytes follow the
// padding): the tag is then not taken over, and stays whole behind the new
// one. None with `why` set when memory runs out.
std::unique_ptr<Tag> parseVersion22Tag(SharedBytes bytes, const TagHeader& header, Status& why);

}  // namespace zaver::id3
