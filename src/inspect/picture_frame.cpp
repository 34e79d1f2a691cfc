#include "picture_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "id3/picture.h"
#include "text.h"

namespace zaver::inspect {

using id3::Bytes;
using id3::Frame;
using id3::Tag;
using id3::ContentProblem;
using id3::decodeText;
using id3::findTerminator;
using id3::terminatorLength;
using id3::kPictureEncodingLatin1;
using id3::kPictureTypeFrontCover;
namespace {

// A 2.2 picture names its image format in three characters where 2.3 has a
// terminated MIME type.
constexpr std::size_t kImageFormatLength = 3;

std::optional<Picture> readPicture(Bytes content, std::uint8_t framesVersion) {
    PictureProblem ignored{};
    auto fields = parsePictureFrame(content, framesVersion, ignored);
    if (!fields) return std::nullopt;
    return Picture{std::move(content), std::move(*fields)};
}

}  // namespace

bool isPictureFrame(const Tag& tag, const Frame& frame) noexcept {
    return std::memcmp(frame.id.data(), tag.framesVersion == 2 ? "PIC" : "APIC", 4) == 0;
}

std::optional<PictureFrame> parsePictureFrame(const Bytes& content, std::uint8_t framesVersion,
                                              PictureProblem& problem) {
    // Encoding, MIME type and its zero, picture type, description and its terminator, picture.
    const std::size_t end = content.size();
    if (end == 0) {
        problem = PictureProblem::empty;
        return std::nullopt;
    }
    PictureFrame picture;
    picture.encoding = content[0];
    std::size_t typeAt = 0;
    if (framesVersion == 2) {
        typeAt = 1 + kImageFormatLength;
        const std::size_t formatEnd = std::min(end, typeAt);
        picture.mimeType = decodeText(kPictureEncodingLatin1, content.data() + 1, formatEnd - 1);
    } else {
        const std::size_t mimeEnd = findTerminator(kPictureEncodingLatin1, content.data(), 1, end);
        if (mimeEnd == end) {
            problem = PictureProblem::mimeTypeUnterminated;
            return std::nullopt;
        }
        picture.mimeType = decodeText(kPictureEncodingLatin1, content.data() + 1, mimeEnd - 1);
        typeAt = mimeEnd + 1;
    }
    if (typeAt >= end) {
        problem = PictureProblem::endsBeforePictureType;
        return std::nullopt;
    }
    picture.pictureType = content[typeAt];
    const std::size_t descriptionAt = typeAt + 1;
    const std::size_t descriptionEnd = findTerminator(picture.encoding, content.data(), descriptionAt, end);
    if (descriptionEnd == end) {
        problem = PictureProblem::descriptionUnterminated;
        return std::nullopt;
    }
    picture.description = decodeText(picture.encoding, content.data() + descriptionAt, descriptionEnd - descriptionAt);
    picture.pictureOffset = descriptionEnd + terminatorLength(picture.encoding);
    picture.pictureSize = end - picture.pictureOffset;
    return picture;
}

std::string_view pictureTypeName(std::uint8_t type) noexcept {
    static constexpr std::array<std::string_view, 21> kNames = {
        "other",
        "file icon (32x32 PNG)",
        "other file icon",
        "front cover",
        "back cover",
        "leaflet page",
        "media",
        "lead artist",
        "artist",
        "conductor",
        "band",
        "composer",
        "lyricist",
        "recording location",
        "during recording",
        "during performance",
        "video screen capture",
        "a bright coloured fish",
        "illustration",
        "band logotype",
        "publisher logotype",
    };
    return type < kNames.size() ? kNames[type] : "unknown";
}

std::optional<Picture> firstPicture(const Tag& tag) {
    const Frame* frame = findFrame(tag.frames, tag.framesVersion == 2 ? "PIC" : "APIC");
    if (frame == nullptr) return std::nullopt;
    ContentProblem ignored{};
    auto content = frameContent(tag, *frame, ignored);
    if (!content) return std::nullopt;
    return readPicture(std::move(*content), tag.framesVersion);
}

std::optional<Picture> findFrontCover(const Tag& tag, std::optional<ContentProblem>& skipped) {
    std::optional<Picture> cover;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        if (cover || !isPictureFrame(tag, frame)) return;
        ContentProblem problem{};
        auto content = frameContent(tag, frame, problem);
        if (!content) {
            if (!skipped) skipped = problem;
            return;
        }
        auto picture = readPicture(std::move(*content), tag.framesVersion);
        if (picture && picture->fields.pictureType == kPictureTypeFrontCover) cover = std::move(picture);
    });
    return cover;
}

}  // namespace zaver::inspect
