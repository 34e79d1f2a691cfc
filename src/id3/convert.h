// The one step between the tag a file holds and the tag that is written:
// the reader gives the tag as it stands (its version, its ids, its frame
// forms); this makes it what a version 2.3 tag holds, and the renderer
// writes that. Each rule of the conversion is called from here.
#pragma once

#include <memory>

#include "id3v1.h"
#include "platform/status.h"
#include "tag.h"

namespace zaver::id3 {

// Makes `tag`, as read, what is written: a 2.2 tag's frames under their 2.3
// ids (the picture with its 2.3 payload), a 2.4 tag's frames in their 2.3
// form with the dates that 2.3 readers look for beside them (TYER, TDAT,
// TIME, TORY, from a date's first value), a 2.3 tag's as they stand; then,
// whatever the version, their text in the encodings 2.3 knows and a 2.4
// text frame's values joined (version23_text.h). Afterwards
// `tag->framesVersion` is 3.
// `tag` becomes null when it cannot be taken over (a 2.2 tag with an
// obstacle, see version22.h): it then stays whole behind the new tag. Out of
// memory when memory runs out, and `tag` is then to be dropped.
Status convertForWriting(std::unique_ptr<Tag>& tag) noexcept;

// The tag written when none is taken over: a new one, holding the fields of
// the MP3's ID3v1 tag `v1` when it has one (id3v1_frames.h). Out of memory
// when memory runs out, and `tag` is then null.
Status newTagForWriting(const Id3v1Tag* v1, std::unique_ptr<Tag>& tag) noexcept;

}  // namespace zaver::id3
