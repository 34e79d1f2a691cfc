/*
 * Compares the start of a buffer with fixed byte patterns and names the first that matches. Each
 * comparison checks the length before it touches a byte, so a short or empty buffer gives none.
 */
#include "picture_signature.h"

#include <algorithm>
#include <iterator>

namespace zaver::id3 {
namespace {

constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};  // start of image, then a marker

bool hasAt(const std::uint8_t* bytes, std::size_t count, std::size_t at, const char* text, std::size_t length) noexcept {
    // The cast makes both sides unsigned, since plain char may be signed.
    return count >= at + length && std::equal(text, text + length, bytes + at, [](char a, std::uint8_t b) {
               return static_cast<std::uint8_t>(a) == b;
           });
}

// N comes from the array itself, so a signature's length cannot drift from its bytes.
template <std::size_t N>
bool begins(const std::uint8_t* bytes, std::size_t count, const std::uint8_t (&signature)[N]) noexcept {
    return count >= N && std::equal(std::begin(signature), std::end(signature), bytes);
}

}  // namespace

PictureSignature pictureSignature(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (begins(bytes, count, kPng)) return PictureSignature::png;
    if (begins(bytes, count, kJpeg)) return PictureSignature::jpeg;
    if (hasAt(bytes, count, 0, "GIF87a", 6) || hasAt(bytes, count, 0, "GIF89a", 6)) return PictureSignature::gif;
    // "RIFF", the chunk's size, "WEBP"; other RIFF files (a WAVE holding MPEG audio) are no picture.
    if (hasAt(bytes, count, 0, "RIFF", 4) && hasAt(bytes, count, 8, "WEBP", 4)) return PictureSignature::webp;
    // Also reached by a cut-off WebP: with 10 bytes, "WEBP" at 8 would need 12.
    return PictureSignature::none;
}

}  // namespace zaver::id3
