#include "file_kind.h"

#include <algorithm>

#include "id3/picture_signature.h"

namespace zaver::inspect {

using id3::pictureSignature;
using id3::PictureSignature;

namespace {

bool startsWith(const std::uint8_t* bytes, std::size_t count, const char* text, std::size_t length,
                std::size_t at = 0) noexcept {
    return count >= at + length && std::equal(text, text + length, bytes + at,
                                              [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool isPng(const std::uint8_t* bytes, std::size_t count) noexcept {
    return pictureSignature(bytes, count) == PictureSignature::png;
}

bool isJpeg(const std::uint8_t* bytes, std::size_t count) noexcept {
    return pictureSignature(bytes, count) == PictureSignature::jpeg;
}

// Printable ASCII, tabs and line ends, and bytes of UTF-8 sequences: no
// control character that a picture or audio file would hold.
bool looksLikeText(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (count == 0) return false;
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) {
        return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b != 0x7F);
    });
}

std::uint32_t bigEndian(const std::uint8_t* at, std::size_t count) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | at[i];
    return value;
}

std::optional<PixelSize> pngSize(const std::uint8_t* bytes, std::size_t count) noexcept {
    // Signature, then the first chunk: length, "IHDR", width, height.
    if (count < 24 || !startsWith(bytes, count, "IHDR", 4, 12)) return std::nullopt;
    return PixelSize{bigEndian(bytes + 16, 4), bigEndian(bytes + 20, 4)};
}

bool isStartOfFrame(std::uint8_t marker) noexcept {
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where the start-of-frame segment's length field is, and its marker.
struct StartOfFrame {
    std::uint8_t marker = 0;
    std::size_t at = 0;
};

std::optional<StartOfFrame> findStartOfFrame(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::size_t at = 2;  // behind SOI
    while (at + 1 < count) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        // Markers without a length: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image end or scan before a frame
        if (at + 2 > count) return std::nullopt;
        const std::uint32_t length = bigEndian(bytes + at, 2);
        if (length < 2) return std::nullopt;
        if (isStartOfFrame(marker)) return StartOfFrame{marker, at};
        at += length;
    }
    return std::nullopt;
}

std::optional<PixelSize> jpegSize(const std::uint8_t* bytes, std::size_t count) noexcept {
    const auto frame = findStartOfFrame(bytes, count);
    // Length, precision, height, width.
    if (!frame || bigEndian(bytes + frame->at, 2) < 7 || frame->at + 7 > count) return std::nullopt;
    return PixelSize{bigEndian(bytes + frame->at + 5, 2), bigEndian(bytes + frame->at + 3, 2)};
}

}  // namespace

FileKind sniffFileKind(const std::uint8_t* bytes, std::size_t count) noexcept {
    switch (pictureSignature(bytes, count)) {
        case PictureSignature::png: return FileKind::png;
        case PictureSignature::jpeg: return FileKind::jpeg;
        case PictureSignature::gif: return FileKind::gif;
        case PictureSignature::webp: return FileKind::webp;
        case PictureSignature::none: break;
    }
    if (startsWith(bytes, count, "ID3", 3)) return FileKind::id3Tag;
    if (looksLikeMpegAudio(bytes, count)) return FileKind::mpegAudio;
    if (looksLikeText(bytes, count)) return FileKind::text;
    return FileKind::unknown;
}

bool looksLikeMpegAudio(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (startsWith(bytes, count, "ID3", 3)) return true;
    return count >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

std::optional<PixelSize> pictureSize(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (isPng(bytes, count)) return pngSize(bytes, count);
    if (isJpeg(bytes, count)) return jpegSize(bytes, count);
    return std::nullopt;
}

bool isProgressiveJpeg(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (!isJpeg(bytes, count)) return false;
    const auto frame = findStartOfFrame(bytes, count);
    // SOF2, SOF6, SOF10 and SOF14: progressive, Huffman or arithmetic, with or without differential.
    return frame && (frame->marker & 0x03) == 0x02;
}

}  // namespace zaver::inspect
