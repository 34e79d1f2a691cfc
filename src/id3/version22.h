// Tags of version 2.2: 3-character frame ids, 3-byte sizes and no frame
// flags. Read as they stand, and taken over into version 2.3 by one fixed
// table that gives each frame its 2.3 id (and the picture its 2.3 payload).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/status.h"
#include "tag.h"

namespace zaver::id3 {

// Header flag of version 2.2 for a compression it never defined: such a
// tag's frames cannot be read.
inline constexpr std::uint8_t kTagFlagV22Compression = 0x40;

// The version 2.2 tag `bytes` (header included), its frames as they stand,
// up to padding or to the first that does not fit (a compressed tag: none).
// None when `bytes` end inside the tag, and with `why` set when memory runs
// out.
std::unique_ptr<Tag> parseVersion22Tag(SharedBytes bytes, const TagHeader& header, Status& why);

// The 2.3 id of a frame read from a 2.2 tag; empty when 2.3 has no form for it.
std::string_view version23Id(const Frame& frame) noexcept;

// What keeps a 2.2 tag from being taken over, which then stays whole behind
// the new one: its compression, a frame that 2.3 has no form for, a
// picture too short to have one, or bytes behind the frames that are
// neither frames nor padding (they would be lost).
struct Version22Obstacle {
    enum class Kind { none, compressed, noVersion23Form, unreadablePicture, notFrames };
    Kind kind = Kind::none;
    const Frame* frame = nullptr;  // for noVersion23Form and unreadablePicture
};
Version22Obstacle version22Obstacle(const Tag& tag) noexcept;

// Gives each frame of the 2.2 tag `tag`, which has no obstacle, its 2.3 id
// and, for the picture, its 2.3 payload.
Status toVersion23Ids(Tag& tag) noexcept;

}  // namespace zaver::id3
