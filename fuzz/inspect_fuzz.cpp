// Feeds arbitrary bytes through the engine's read-only side as mp3cover
// uses it: the tag inspected and described, every frame's content decoded
// as text and as a picture, the front cover looked up, picture headers read.
// Besides crashes and sanitizer reports, it checks that what comes back
// lies inside what went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "id3/picture.h"
#include "id3/version22.h"
#include "inspect/embed_preview.h"
#include "inspect/file_kind.h"
#include "id3/frame_content.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"
#include "id3/text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// "JPG" becomes "image/jpeg" and its terminator.
constexpr std::size_t kLongestMimeGrowth = sizeof "image/jpeg" - 3;
constexpr std::size_t kMostDatesAdded = 4;  // TYER, TDAT, TIME, TORY
constexpr std::size_t kDateFrameData = 5;   // encoding, four digits

void decodeFrame(const zaver::id3::Tag& tag, const zaver::id3::Frame& frame) {
    using namespace zaver::id3;
    using namespace zaver::inspect;
    ContentProblem contentProblem{};
    const auto content = frameContent(tag, frame, contentProblem);
    if (!content) return;
    require(content->size() <= static_cast<std::size_t>(frame.size));
    for (const auto& value : textValues(*content)) require(value.size() <= 3 * content->size());
    PictureProblem pictureProblem{};
    const auto picture = parsePictureFrame(*content, tag.framesVersion, pictureProblem);
    if (!picture) return;
    require(picture->pictureOffset + picture->pictureSize == content->size());
    (void)pictureTypeName(picture->pictureType);
    (void)pictureSize(content->data() + picture->pictureOffset, picture->pictureSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zaver::id3;
    using namespace zaver::inspect;
    (void)sniffFileKind(data, size);
    (void)pictureSize(data, size);
    if (size >= kId3v1Length) (void)isId3v1Tag(data + size - kId3v1Length, kId3v1Length);

    const TagInspection inspection = inspectTag(data, size, size);
    require((inspection.finding == TagInspection::Finding::tagged) == (inspection.tag != nullptr));
    if (inspection.held) {
        // As the file holds it, the frames took up exactly what the reader says.
        const TagLayout held = describeTag(*inspection.held);
        require(held.frameBytes == inspection.held->body->framesLength);
        forEachFrame(inspection.held->frames, [&](const Frame& frame) { decodeFrame(*inspection.held, frame); });
        (void)previewEmbed(inspection);
    }
    if (!inspection.tag) return 0;
    const Tag& tag = *inspection.tag;

    const TagLayout layout = describeTag(tag);
    require(tag.body.has_value());
    // Frames held in their 2.3 form are never longer than they were read,
    // but for a 2.2 frame's longer header and picture MIME type, and for the
    // dates added for 2.3 readers behind a 2.4 tag's TDRC and TDOR.
    std::size_t growth = 0;
    if (tag.header.major == 2) {
        growth = layout.frameCount * (kFrameHeaderLength - kFrameV22HeaderLength + kLongestMimeGrowth);
    } else if (tag.header.major == 4) {
        growth = kMostDatesAdded * (kFrameHeaderLength + kDateFrameData);
    }
    // Text in UTF-8 or UTF-16BE is written as UTF-16 with a byte order mark:
    // each byte two at the most, a mark and a wider terminator for each
    // string (at most one a byte, and one more).
    forEachFrame(tag.frames, [&](const Frame& frame) { growth += 4 * static_cast<std::size_t>(frame.size) + 3; });
    require(layout.frameBytes <= tag.body->framesLength + growth);
    require(tag.body->framesLength + layout.restBytes == tag.body->length);
    forEachFrame(tag.frames, [&](const Frame& frame) { decodeFrame(tag, frame); });

    if (const auto first = firstPicture(tag)) require(first->fields.pictureOffset <= first->content.size());
    std::optional<ContentProblem> skipped;
    if (const auto cover = findFrontCover(tag, skipped)) {
        require(cover->fields.pictureType == kPictureTypeFrontCover);
        require(cover->fields.pictureOffset + cover->fields.pictureSize == cover->content.size());
    }
    return 0;
}
