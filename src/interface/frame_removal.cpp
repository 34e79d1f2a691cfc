#include "interface/frame_removal.h"

#include <new>

#include "id3/reader.h"
#include "id3/render.h"
#include "id3/take_over.h"
#include "rewrite/read_snapshot.h"
#include "rewrite/writer.h"

namespace zaver {
namespace {

// Throws std::bad_alloc when memory runs out before the file is written.
Status rewriteApplying(const char* mp3Path, const FrameEditor& edit, std::size_t& edited) {
    edited = 0;
    rewrite::ReadSnapshot seen;
    if (const Status taken = rewrite::takeSnapshot(mp3Path, seen); !taken) return taken;
    const auto header = id3::parseTagHeader(seen.lead.data(), seen.leadLength);
    if (!header) return {};  // no tag, so nothing in one to leave out
    id3::SongTag song;
    if (const Status read = id3::readSongTag(mp3Path, *header, id3::KeepHeld::no, song); !read) return read;
    const std::unique_ptr<id3::Tag>& tag = song.tag;
    if (!tag) return {};  // a tag that is not taken over stays as it is

    const auto kept = id3::newTag();
    if (!kept) return Cause::outOfMemory;
    kept->header = tag->header;
    kept->body = tag->body;
    kept->framesVersion = tag->framesVersion;
    for (id3::FrameNode* node = tag->frames.head != nullptr ? &tag->frames : nullptr; node != nullptr && node->item;
         node = node->next.get()) {
        const FrameEdit what = edit(*tag, *node->item);
        if (what != FrameEdit::keep) ++edited;
        if (what == FrameEdit::drop) continue;
        if (const Status appended = id3::appendFrame(kept->frames, std::move(node->item)); !appended) return appended;
    }
    if (edited == 0) return {};
    return rewrite::writeTag(mp3Path, id3::RenderedTag(*kept), seen);
}

}  // namespace

Status rewriteWithout(const char* mp3Path, const FrameFilter& drop, std::size_t& removed) {
    return rewriteEdited(
        mp3Path,
        [&drop](const id3::Tag& tag, id3::Frame& frame) { return drop(tag, frame) ? FrameEdit::drop : FrameEdit::keep; },
        removed);
}

Status rewriteEdited(const char* mp3Path, const FrameEditor& edit, std::size_t& edited) {
    try {
        return rewriteApplying(mp3Path, edit, edited);
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver
