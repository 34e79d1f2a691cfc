/*
 * Turns the fields of an ID3v1 tag into frames linked to the end of a caller's list. Each text
 * goes through a helper that skips it when empty, puts an encoding byte in front and hands the
 * bytes to one shared append step. The first failure ends the work, and frames appended before it
 * stay in the list.
 */
#include "id3v1_frames.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "text.h"

namespace zaver::id3 {
namespace {

constexpr std::uint8_t kLatin1 = 0x00;

// Copies exactly four characters of `id`, without a terminator. The frame joins the list last, so
// a failure in setData leaves the list as it was.
Status append(FrameNode& frames, const char* id, Bytes data) {
    auto frame = newFrame();
    if (!frame) return Cause::outOfMemory;
    std::memcpy(frame->id.data(), id, 4);
    if (const Status set = frame->setData(std::move(data)); !set) return set;
    return appendFrame(frames, std::move(frame));
}

// The field back in the ISO-8859-1 that the ID3v1 tag held it in.
void appendLatin1(Bytes& data, std::string_view utf8) {
    const auto units = decodeUnits(static_cast<std::uint8_t>(TextEncoding::utf8),
                                   reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    if (units) {
        // Each unit narrows to one byte, which loses nothing for text that came from ISO-8859-1:
        // "é", C3 A9 in UTF-8, is unit 0x00E9 and becomes E9.
        for (const char16_t unit : *units) data.push_back(static_cast<std::uint8_t>(unit));
    }
}

Status appendText(FrameNode& frames, const char* id, std::string_view text) {
    if (text.empty()) return {};
    Bytes data{kLatin1};
    appendLatin1(data, text);
    return append(frames, id, std::move(data));
}

// Encoding, language, an empty description and its terminator, the text.
Status appendComment(FrameNode& frames, std::string_view text) {
    if (text.empty()) return {};
    Bytes data{kLatin1, 'e', 'n', 'g', 0x00};
    appendLatin1(data, text);
    return append(frames, "COMM", std::move(data));
}

}  // namespace

Status addId3v1Frames(FrameNode& frames, const Id3v1Tag& v1) noexcept {
    try {
        // A missing track becomes an empty string, which appendText skips.
        const std::string track = v1.track ? std::to_string(*v1.track) : std::string();
        // Appended piece by piece: GCC 12 at -O3 misreads "(" + string as an
        // overlapping copy (-Wrestrict).
        std::string genre;
        if (v1.genre != kId3v1NoGenre) {
            genre.push_back('(');
            genre.append(std::to_string(v1.genre));
            genre.push_back(')');
        }
        const std::pair<const char*, const std::string*> texts[] = {
            {"TIT2", &v1.title}, {"TPE1", &v1.artist}, {"TALB", &v1.album}, {"TYER", &v1.year}};
        for (const auto& [id, text] : texts) {
            if (const Status added = appendText(frames, id, *text); !added) return added;
        }
        if (const Status added = appendComment(frames, v1.comment); !added) return added;
        if (const Status added = appendText(frames, "TRCK", track); !added) return added;
        return appendText(frames, "TCON", genre);
    } catch (const std::bad_alloc&) {
        // The function is noexcept, so an exception leaving it would end the program.
        return Cause::outOfMemory;
    }
}

}  // namespace zaver::id3
