// A song's tag read for taking over: the one read behind the embed, the
// cover removal and the read-only side, so that none of them can see a
// song differently from the others.
#pragma once

#include <memory>

#include "platform/status.h"
#include "tag.h"

namespace zaver::id3 {

struct SongTag {
    // As the file holds it (reader.h), when it was asked for; none when the
    // file holds no tag of a version that is read, or ends inside it.
    std::unique_ptr<Tag> held;
    // As an embed writes it (convert.h); none when it is not taken over,
    // and the MP3 then gets a new tag.
    std::unique_ptr<Tag> tag;
};

enum class KeepHeld { no, yes };

// The tag that `header`, parsed from the first bytes of the file named by
// the UTF-8 `path`, begins, read as readTag reads it (its messages, its
// failures) and converted as convertForWriting converts it.
Status readSongTag(const char* path, const TagHeader& header, KeepHeld keep, SongTag& song);

// The same from `bytes`, which begin with the tag header (parseTag).
Status takeOverTag(SharedBytes bytes, KeepHeld keep, SongTag& song);

}  // namespace zaver::id3
