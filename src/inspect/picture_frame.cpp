/*
 * Finds a picture frame in a tag, has its flags undone by frameContent and its fields parsed, and
 * hands back content and fields together. The three searches differ only in how they choose the
 * frame. Failure to read gives an empty result, and only the front cover search reports a reason.
 */
#include "picture_frame.h"

#include <array>

namespace zaver::inspect {

using id3::Bytes;
using id3::Frame;
using id3::Tag;
using id3::ContentProblem;
using id3::kPictureTypeFrontCover;
namespace {

// Parsing comes before the content is moved into the result; the picture is then found by its
// offset in that content.
std::optional<Picture> readPicture(Bytes content, std::uint8_t framesVersion) {
    PictureProblem ignored{};
    auto fields = parsePictureFrame(content, framesVersion, ignored);
    if (!fields) return std::nullopt;
    return Picture{std::move(content), std::move(*fields)};
}

}  // namespace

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
    // Type 20 is the last with a name; 21 and above are "unknown".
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

std::optional<Picture> pictureCoverReplaces(const Tag& tag) {
    const id3::CoverPlace place = id3::findCoverPlace(tag);
    if (!place.replaced) return std::nullopt;
    std::size_t at = 0;
    const Frame* replaced = nullptr;
    // The place is an index from 0 over all frames, not just pictures, so every frame is counted.
    // `replaced` is dereferenced below, which relies on that index lying within this tag.
    forEachFrame(tag.frames, [&](const Frame& frame) {
        if (at++ == *place.replaced) replaced = &frame;
    });
    ContentProblem ignored{};
    auto content = frameContent(tag, *replaced, ignored);
    if (!content) return std::nullopt;
    return readPicture(std::move(*content), tag.framesVersion);
}

std::optional<Picture> findFrontCover(const Tag& tag, std::optional<ContentProblem>& skipped) {
    std::optional<Picture> cover;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        // The walk goes on after a match, so this test keeps the first cover from being
        // overwritten.
        if (cover || !isPictureFrame(tag, frame)) return;
        ContentProblem problem{};
        auto content = frameContent(tag, frame, problem);
        if (!content) {
            // Keeps the first reason only, and it stays set even when a later frame supplies the
            // cover. A frame whose fields do not parse leaves no reason.
            if (!skipped) skipped = problem;
            return;
        }
        auto picture = readPicture(std::move(*content), tag.framesVersion);
        if (picture && picture->fields.pictureType == kPictureTypeFrontCover) cover = std::move(picture);
    });
    return cover;
}

}  // namespace zaver::inspect
