// The signatures that picture files begin with. No MPEG audio stream and no
// ID3 tag begins so: a file that does is a picture given where the MP3
// belongs (two arguments swapped), and is never tagged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zaver::id3 {

enum class PictureSignature { none, png, jpeg, gif, webp };

// The bytes that tell each of them apart; WebP's RIFF header is the longest.
inline constexpr std::size_t kPictureSignatureLength = 12;

// Which signature the first `count` bytes of a file begin with.
PictureSignature pictureSignature(const std::uint8_t* bytes, std::size_t count) noexcept;

}  // namespace zaver::id3
