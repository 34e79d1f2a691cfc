// What a file is by its first bytes, and a picture's pixel size by its own
// header. Read-only: the library labels a picture by its name alone and
// puts a tag in front of any file; the tool looks first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zaver::inspect {

enum class FileKind { png, jpeg, gif, webp, id3Tag, mpegAudio, text, unknown };

// Enough bytes from the start of a file to decide.
inline constexpr std::size_t kSniffLength = 512;

FileKind sniffFileKind(const std::uint8_t* bytes, std::size_t count) noexcept;

// True when the bytes begin with an ID3v2 tag ("ID3") or an MPEG audio frame
// sync (0xFF, then a byte with its top three bits set).
bool looksLikeMpegAudio(const std::uint8_t* bytes, std::size_t count) noexcept;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// From a PNG's IHDR chunk or a JPEG's start-of-frame segment; none for
// anything else or when the header is cut short.
std::optional<PixelSize> pictureSize(const std::uint8_t* bytes, std::size_t count) noexcept;

// True for a JPEG whose start-of-frame segment is a progressive one, which
// many devices cannot show.
bool isProgressiveJpeg(const std::uint8_t* bytes, std::size_t count) noexcept;

}  // namespace zaver::inspect
