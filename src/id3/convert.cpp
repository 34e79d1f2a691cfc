#include "convert.h"

#include "frame_form.h"
#include "version22.h"
#include "version23_dates.h"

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
    if (!tag || tag->framesVersion == 3) return {};
    Status status;
    if (tag->framesVersion == 2) {
        status = fromVersion22(tag);
    } else if (tag->framesVersion == 4) {
        status = fromVersion24(*tag);
    }
    if (status && tag) tag->framesVersion = 3;
    return status;
}

}  // namespace zaver::id3
