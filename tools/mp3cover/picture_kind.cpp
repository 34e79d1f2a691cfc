#include "picture_kind.h"

#include "inspect/file_kind.h"

namespace mp3cover {
namespace {

std::uint32_t littleEndian32(const std::uint8_t* at) noexcept {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// "BM" alone is too common a start; the size of the header that follows the
// file header must be one of those the format has known.
bool isBmp(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (count < 18 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    switch (littleEndian32(bytes + 14)) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<std::string_view> pictureKind(const std::uint8_t* bytes, std::size_t count) noexcept {
    using zaver::inspect::FileKind;
    switch (zaver::inspect::sniffFileKind(bytes, count)) {
    case FileKind::png:
        return "PNG";
    case FileKind::jpeg:
        return "JPEG";
    case FileKind::gif:
        return "GIF";
    case FileKind::webp:
        return "WebP";
    default:
        break;
    }
    if (isBmp(bytes, count)) return "BMP";
    return std::nullopt;
}

std::string_view lookalike(const std::uint8_t* bytes, std::size_t count) noexcept {
    using zaver::inspect::FileKind;
    switch (zaver::inspect::sniffFileKind(bytes, count)) {
    case FileKind::id3Tag:
    case FileKind::mpegAudio:
        return "an MP3";
    case FileKind::text:
        return "a text file";
    default:
        return {};
    }
}

}  // namespace mp3cover
