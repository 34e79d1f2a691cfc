// What the reader saw of an MP3, kept for the writer: between reading the
// tag and opening the file for update, another program may rename a new
// version over it, or another of our calls rewrite it. Knows no file format.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "picture_signature.h"
#include "platform/platform.h"
#include "tag.h"

namespace zaver::id3 {

struct ReadSnapshot {
    FileIdentity identity;  // the file the reader opened
    std::uint64_t length = 0;
    // Its first bytes, a tag header's or a picture signature's: for a file
    // without a tag to take over, what said so (with its length).
    std::array<std::uint8_t, std::max(kTagHeaderLength, kPictureSignatureLength)> lead{};
    std::size_t leadLength = 0;
};

}  // namespace zaver::id3
