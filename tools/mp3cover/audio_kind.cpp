#include "audio_kind.h"

#include <cstring>

#include "id3/reader.h"

namespace mp3cover {
namespace {

bool at(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const char* text) noexcept {
    const std::size_t length = std::strlen(text);
    return count >= offset + length && std::memcmp(bytes + offset, text, length) == 0;
}

constexpr std::uint8_t kAsfGuid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};

}  // namespace

std::string_view otherAudioKind(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (at(bytes, count, 0, "fLaC")) return "FLAC";
    if (at(bytes, count, 0, "OggS")) return "Ogg";
    if (at(bytes, count, 0, "RIFF") || at(bytes, count, 0, "RF64")) {
        if (at(bytes, count, 8, "WAVE")) return "WAV";
        if (at(bytes, count, 8, "WEBP")) return {};  // a picture, named as such elsewhere
        return "RIFF";
    }
    if (at(bytes, count, 4, "ftyp")) return "MP4/M4A";
    if (at(bytes, count, 0, "FORM") && (at(bytes, count, 8, "AIFF") || at(bytes, count, 8, "AIFC"))) return "AIFF";
    if (at(bytes, count, 0, "MAC ")) return "APE";
    if (at(bytes, count, 0, "wvpk")) return "WavPack";
    if (count >= sizeof kAsfGuid && std::memcmp(bytes, kAsfGuid, sizeof kAsfGuid) == 0) return "WMA/ASF";
    // ADTS: the 12-bit sync with layer 00, which MPEG audio leaves reserved.
    if (count >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0) return "AAC (ADTS)";
    return {};
}

std::string_view otherAudioInFile(const std::string& utf8Path, const Bytes& start) {
    if (const std::string_view kind = otherAudioKind(start.data(), start.size()); !kind.empty()) return kind;
    const auto header = zaver::id3::parseTagHeader(start.data(), start.size());
    if (!header) return {};
    const std::uint64_t behind =
        zaver::id3::tagLength(*header) + (zaver::id3::announcesFooter(*header) ? zaver::id3::kTagFooterLength : 0);
    std::string problem;
    const auto after = readAt(utf8Path, behind, 16, problem);
    if (!after) return {};
    return otherAudioKind(after->data(), after->size());
}

}  // namespace mp3cover
