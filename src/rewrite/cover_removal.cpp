#include "rewrite/cover_removal.h"

#include <new>

#include "id3/picture.h"
#include "id3/read_snapshot.h"
#include "id3/reader.h"
#include "inspect/picture_frame.h"
#include "rewrite/writer.h"

namespace zaver::rewrite {
namespace {

bool isFrontCover(const id3::Frame& frame) {
    if (!id3::isPictureFrame(frame)) return false;
    id3::ContentProblem problem{};
    const auto content = id3::frameContent(frame, problem);
    if (!content) return false;  // compressed or encrypted: not known to be one
    id3::PictureProblem pictureProblem{};
    const auto fields = id3::parsePictureFrame(*content, pictureProblem);
    return fields && fields->pictureType == id3::kPictureTypeFrontCover;
}

Status removeCatching(const char* mp3Path, std::size_t& removed) {
    removed = 0;
    Status why;
    id3::ReadSnapshot seen;
    const auto tag = id3::readTag(mp3Path, why, seen);
    if (!why) return why;
    if (!tag) return {};  // no tag to take over, so no cover in one

    const auto kept = id3::newTag();
    if (!kept) return Cause::outOfMemory;
    kept->header = tag->header;
    kept->body = tag->body;
    for (id3::FrameNode* node = tag->frames.head != nullptr ? &tag->frames : nullptr; node != nullptr && node->item;
         node = node->next.get()) {
        if (isFrontCover(*node->item)) {
            ++removed;
        } else if (!id3::appendFrame(kept->frames, std::move(node->item))) {
            return Cause::outOfMemory;
        }
    }
    if (removed == 0) return {};
    return writeTag(mp3Path, *kept, seen);
}

}  // namespace

Status removeFrontCovers(const char* mp3Path, std::size_t& removed) {
    try {
        return removeCatching(mp3Path, removed);
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver::rewrite
