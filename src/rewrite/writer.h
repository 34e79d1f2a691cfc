// Rewrites the MP3 in place with its new tag in front of the audio, as one
// transaction: the new content complete first, then the copy back, and the old
// content put back when anything fails part way. The bytes of the tag come
// from render.h, the moving of bytes from file_copy.h.
#pragma once

#include <memory>

#include "id3/tag.h"
#include "platform/status.h"
#include "read_snapshot.h"

namespace zaver {
class File;
}

namespace zaver::rewrite {

// Rewrites the file named by the UTF-8 `mp3Path`: the rendered `tag` (a
// version 2.3 header, every frame in list order, the padding; its frames in
// their written form, see id3/convert.h), then the old content behind the
// tag that `tag` was read as. Success only when all of it was written; after a failure the file is
// as it was, and the status is what failed first. Only the file that `seen`
// describes is rewritten, and only while it still begins as it did when
// `tag` was read from it (Cause::changed otherwise); another of our calls
// rewriting it at the same moment makes this one fail at once.
Status writeTag(const char* mp3Path, const id3::Tag& tag, const ReadSnapshot& seen);

struct StagedReplacement;

// The same for a batch: where the way is a new file beside the MP3, it stops
// once that file is complete and hands it over in `staged`, the MP3 as it
// was, for batch_replace.h's steps to make durable and put in place; every
// other way ends here as above, `staged` left empty.
Status writeTag(const char* mp3Path, const id3::Tag& tag, const ReadSnapshot& seen,
                std::unique_ptr<StagedReplacement>& staged);

}  // namespace zaver::rewrite
