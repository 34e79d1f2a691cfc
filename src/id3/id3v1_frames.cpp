#include "id3v1_frames.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "text.h"

namespace zaver::id3 {
namespace {

constexpr std::uint8_t kLatin1 = 0x00;

bool append(FrameNode& frames, const char* id, Bytes data) {
    auto frame = newFrame();
    if (!frame) return false;
    std::memcpy(frame->id.data(), id, 4);
    if (!frame->setData(std::move(data))) return false;
    return appendFrame(frames, std::move(frame));
}

// The field back in the ISO-8859-1 that the ID3v1 tag held it in.
void appendLatin1(Bytes& data, std::string_view utf8) {
    const auto units = decodeUnits(static_cast<std::uint8_t>(TextEncoding::utf8),
                                   reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    if (units) {
        for (const char16_t unit : *units) data.push_back(static_cast<std::uint8_t>(unit));
    }
}

bool appendText(FrameNode& frames, const char* id, std::string_view text) {
    if (text.empty()) return true;
    Bytes data{kLatin1};
    appendLatin1(data, text);
    return append(frames, id, std::move(data));
}

// Encoding, language, an empty description and its terminator, the text.
bool appendComment(FrameNode& frames, std::string_view text) {
    if (text.empty()) return true;
    Bytes data{kLatin1, 'e', 'n', 'g', 0x00};
    appendLatin1(data, text);
    return append(frames, "COMM", std::move(data));
}

}  // namespace

bool addId3v1Frames(FrameNode& frames, const Id3v1Tag& v1) noexcept {
    try {
        const std::string track = v1.track ? std::to_string(*v1.track) : std::string();
        const std::string genre = v1.genre != kId3v1NoGenre ? "(" + std::to_string(v1.genre) + ")" : std::string();
        return appendText(frames, "TIT2", v1.title) && appendText(frames, "TPE1", v1.artist) &&
               appendText(frames, "TALB", v1.album) && appendText(frames, "TYER", v1.year) &&
               appendComment(frames, v1.comment) && appendText(frames, "TRCK", track) &&
               appendText(frames, "TCON", genre);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zaver::id3
