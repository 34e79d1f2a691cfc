// What an embed would make of a file's tag, told against the tag as the
// file holds it: which tag is written, the frames the conversion renames,
// reforms or adds, and where the cover goes. For `mp3cover --show`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "id3/tag.h"
#include "id3/version22.h"
#include "inspect.h"

namespace zaver::inspect {

struct EmbedPreview {
    // Whether the file's tag is taken over; otherwise a new tag, holding the
    // cover and an ID3v1 tag's fields if the file has one, goes in front of
    // everything, the old tag included.
    bool takesOver = false;
    // Why a 2.2 tag as read is not taken over.
    id3::Version22Obstacle obstacle;
    std::size_t frameCount = 0;  // in the written tag, the cover's frame included
    std::size_t paddingLength = 0;

    struct Change {
        const id3::Frame* held = nullptr;     // as the file holds it
        const id3::Frame* written = nullptr;  // as it is written
    };
    std::vector<Change> renamed;         // a 2.2 frame under its 2.3 id
    std::vector<Change> reformed;        // the same id, other flags or bytes
    std::vector<const id3::Frame*> added;     // frames the conversion adds (the 2.3 dates)

    // The cover's frame, counted from 1 in the written tag (first among the
    // pictures), and the frame whose content it takes (none when it goes in
    // as a new frame).
    std::size_t coverFrame = 0;
    const id3::Frame* replaced = nullptr;
};

// The preview for `inspection`, whose status is tagged or otherVersion, or
// untagged (a new tag in front). The frames it points to belong to
// `inspection`.
EmbedPreview previewEmbed(const TagInspection& inspection);

}  // namespace zaver::inspect
