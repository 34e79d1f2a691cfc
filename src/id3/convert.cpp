#include "convert.h"

#include "frame_form.h"
#include "id3v1_frames.h"
#include "version22.h"
#include "version23_dates.h"
#include "version23_text.h"

namespace zaver::id3 {
namespace {

Status fromVersion22(std::unique_ptr<Tag>& tag) noexcept {
    if (version22Obstacle(*tag).kind != Version22Obstacle::Kind::none) {
        tag.reset();
        return {};
    }
    return toVersion23Ids(*tag);
}

Status fromVersion24(Tag& tag) noexcept {
    const bool unsynchronised = (tag.header.flags & kTagFlagUnsynchronisation) != 0;
    Status status;
    forEachFrame(tag.frames, [&](Frame& frame) {
        if (status) status = toVersion23Form(frame, unsynchronised);
    });
    if (!status) return status;
    return addVersion23Dates(tag.frames);
}

}  // namespace

Status convertForWriting(std::unique_ptr<Tag>& tag) noexcept {
    if (!tag) return {};
    const std::uint8_t version = tag->framesVersion;
    Status status;
    if (version == 2) {
        status = fromVersion22(tag);
    } else if (version == 4) {
        // The dates come first, from the first value of a date as the tag holds it.
        status = fromVersion24(*tag);
    }
    if (status && tag) status = toVersion23Text(tag->frames, version);
    if (status && tag) tag->framesVersion = 3;
    return status;
}

Status newTagForWriting(const Id3v1Tag* v1, std::unique_ptr<Tag>& tag) noexcept {
    tag = newTag();
    if (!tag) return Cause::outOfMemory;
    if (v1 == nullptr) return {};
    const Status added = addId3v1Frames(tag->frames, *v1);
    if (!added) tag.reset();
    return added;
}

}  // namespace zaver::id3
