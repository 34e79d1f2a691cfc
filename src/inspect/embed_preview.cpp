/*
 * Walks the held and the written frames side by side in tag order and sorts written frames into
 * added, renamed or reformed. Without both tags it returns early, with a new tag of one frame, the
 * cover's. The result points into the inspection's two tags, so these must outlive it.
 */
#include "embed_preview.h"

#include <cstring>

#include "id3/picture.h"
#include "id3/render.h"

namespace zaver::inspect {

using id3::Frame;
using id3::Tag;
using id3::kPaddingLength;
using id3::Version22Obstacle;
namespace {

bool sameFrame(const Frame& a, const Frame& b) noexcept {
    // Sizes are compared before the bytes, so memcmp stays inside both frames.
    return a.id == b.id && a.flags == b.flags && a.size == b.size &&
           (a.size == 0 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size)) == 0);
}

std::vector<const Frame*> framesOf(const Tag& tag) {
    std::vector<const Frame*> frames;
    forEachFrame(tag.frames, [&](const Frame& frame) { frames.push_back(&frame); });
    return frames;
}

}  // namespace

EmbedPreview previewEmbed(const TagInspection& inspection) {
    EmbedPreview preview;
    preview.paddingLength = kPaddingLength;
    if (inspection.held && inspection.held->framesVersion == 2 && !inspection.tag) {
        preview.obstacle = version22Obstacle(*inspection.held);
    }
    if (!inspection.tag || !inspection.held) {
        preview.frameCount = 1;
        preview.coverFrame = 1;
        return preview;
    }
    preview.takesOver = true;
    const std::vector<const Frame*> held = framesOf(*inspection.held);
    const std::vector<const Frame*> written = framesOf(*inspection.tag);
    // The conversion keeps the frames' order and only inserts: a written
    // frame is the next held one under another id or form, or one added.
    const bool renames = inspection.held->framesVersion == 2;
    std::size_t next = 0;
    for (const Frame* frame : written) {
        // Held A, C and written A, B, C: B differs from C, so it is added and `next` stays on C
        // for the following round. Renamed ids cannot be compared, so there only frames behind the
        // last held one count as added.
        const bool added = next == held.size() || (!renames && frame->id != held[next]->id);
        if (added) {
            preview.added.push_back(frame);
            continue;
        }
        const Frame* before = held[next++];
        if (renames) {
            preview.renamed.push_back({before, frame});
        } else if (!sameFrame(*before, *frame)) {
            preview.reformed.push_back({before, frame});
        }
    }
    preview.frameCount = written.size();
    // The picture frame's own rule: the cover stands first among the pictures.
    const id3::CoverPlace place = id3::findCoverPlace(*inspection.tag);
    if (place.replaced) preview.replaced = written[*place.replaced];
    // Must precede the next line: five written frames and no picture give a count of 6, and the
    // cover is frame 6.
    if (!place.replaced) ++preview.frameCount;
    preview.coverFrame = place.firstPicture ? *place.firstPicture + 1 : preview.frameCount;
    return preview;
}

}  // namespace zaver::inspect
