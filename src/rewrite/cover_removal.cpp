#include "rewrite/cover_removal.h"

#include <new>

#include "id3/convert.h"
#include "id3/picture.h"
#include "id3/reader.h"
#include "inspect/picture_frame.h"
#include "rewrite/read_snapshot.h"
#include "rewrite/writer.h"

namespace zaver::rewrite {
namespace {

bool isFrontCover(const id3::Tag& tag, const id3::Frame& frame) {
    if (!id3::isPictureFrame(tag, frame)) return false;
    id3::ContentProblem problem{};
    const auto content = id3::frameContent(tag, frame, problem);
    if (!content) return false;  // compressed or encrypted: not known to be one
    id3::PictureProblem pictureProblem{};
    const auto fields = id3::parsePictureFrame(*content, tag.framesVersion, pictureProblem);
    return fields && fields->pictureType == id3::kPictureTypeFrontCover;
}

// As the export reads a tag, so that what is written is what an embed writes.
Status removeCatching(const char* mp3Path, std::size_t& removed) {
    removed = 0;
    ReadSnapshot seen;
    if (const Status taken = takeSnapshot(mp3Path, seen); !taken) return taken;
    std::unique_ptr<id3::Tag> tag;
    const auto header = id3::parseTagHeader(seen.lead.data(), seen.leadLength);
    if (!header) return {};  // no tag, so no cover in one
    if (const Status read = id3::readTag(mp3Path, *header, tag); !read) return read;
    if (const Status converted = id3::convertForWriting(tag); !converted) return converted;
    if (!tag) return {};  // a tag that is not taken over holds no cover an embed put in

    const auto kept = id3::newTag();
    if (!kept) return Cause::outOfMemory;
    kept->header = tag->header;
    kept->body = tag->body;
    kept->framesVersion = tag->framesVersion;
    for (id3::FrameNode* node = tag->frames.head != nullptr ? &tag->frames : nullptr; node != nullptr && node->item;
         node = node->next.get()) {
        if (isFrontCover(*tag, *node->item)) {
            ++removed;
        } else if (const Status appended = id3::appendFrame(kept->frames, std::move(node->item)); !appended) {
            return appended;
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
