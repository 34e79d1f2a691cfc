#include "id3v1.h"

#include <array>
#include <new>

#include "platform/platform.h"
#include "text.h"

namespace zaver::id3 {

namespace {

// Offsets in the tag: "TAG", title, artist, album (30 bytes each), year (4),
// comment (30), genre (1).
constexpr std::size_t kTitle = 3, kArtist = 33, kAlbum = 63, kYear = 93, kComment = 97, kGenre = 127;
constexpr std::size_t kFieldLength = 30, kYearLength = 4;

// Latin-1 up to the first zero byte; taggers pad with zeros or spaces.
std::string field(const std::uint8_t* bytes, std::size_t length) {
    std::size_t end = 0;
    while (end < length && bytes[end] != 0) ++end;
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return decodeText(static_cast<std::uint8_t>(TextEncoding::latin1), bytes, end);
}

constexpr std::array<std::string_view, 80> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock"};

}  // namespace

bool isId3v1Tag(const std::uint8_t* bytes, std::size_t count) noexcept {
    return count == kId3v1Length && bytes[0] == 'T' && bytes[1] == 'A' && bytes[2] == 'G';
}

std::optional<Id3v1Tag> parseId3v1(const std::uint8_t* bytes, std::size_t count) {
    if (!isId3v1Tag(bytes, count)) return std::nullopt;
    Id3v1Tag tag;
    tag.title = field(bytes + kTitle, kFieldLength);
    tag.artist = field(bytes + kArtist, kFieldLength);
    tag.album = field(bytes + kAlbum, kFieldLength);
    tag.year = field(bytes + kYear, kYearLength);
    // ID3v1.1: a zero byte, then the track number, in the comment's last two bytes.
    const bool hasTrack = bytes[kComment + 28] == 0 && bytes[kComment + 29] != 0;
    tag.comment = field(bytes + kComment, hasTrack ? kFieldLength - 2 : kFieldLength);
    if (hasTrack) tag.track = bytes[kComment + 29];
    tag.genre = bytes[kGenre];
    return tag;
}

std::optional<Id3v1Tag> readId3v1File(const char* path, Status& why) {
    auto file = openUtf8(path, "rb", why);
    if (!file) return std::nullopt;
    std::uint64_t length = 0;
    if (why = file->size(length); !why || length < kId3v1Length) return std::nullopt;
    if (why = file->seek(length - kId3v1Length); !why) return std::nullopt;
    std::uint8_t bytes[kId3v1Length];
    std::size_t got = 0;
    if (why = file->read(bytes, sizeof bytes, got); !why) return std::nullopt;
    try {
        return parseId3v1(bytes, got);
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
        return std::nullopt;
    }
}

std::optional<Id3v1Tag> readId3v1File(const char* path) {
    Status ignored;
    return readId3v1File(path, ignored);
}

std::string_view id3v1GenreName(std::uint8_t genre) noexcept {
    return genre < kGenres.size() ? kGenres[genre] : std::string_view();
}

}  // namespace zaver::id3
