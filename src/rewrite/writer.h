// Rewrites the MP3 in place with its new tag in front of the audio, as one
// transaction: the new content complete first, then the copy back, and the old
// content put back when anything fails part way. The bytes of the tag come
// from render.h, the moving of bytes from file_copy.h.
#pragma once

#include <memory>

#include "id3/render.h"
#include "platform/status.h"
#include "read_snapshot.h"

namespace zaver {
class File;
}

namespace zaver::rewrite {

// Rewrites the file named by the UTF-8 `mp3Path`: the bytes `tag` renders,
// then the old content behind the tag it replaces (`tag.old()`). Success
// only when all of it was written; after a failure the file is as it was,
// and the status is what failed first. Only the file that `seen` describes
// is rewritten, and only while it still begins as it did when its tag was
// read (Cause::changed otherwise); another of our calls rewriting it at the
// same moment makes this one fail at once.
Status writeTag(const char* mp3Path, const id3::RenderedTag& tag, const ReadSnapshot& seen);

struct StagedReplacement;

// The same for a batch: where the way is a new file beside the MP3, it stops
// once that file is complete and hands it over in `staged`, the MP3 as it
// was, for batch_replace.h's steps to make durable and put in place; every
// other way ends here as above, `staged` left empty.
Status writeTag(const char* mp3Path, const id3::RenderedTag& tag, const ReadSnapshot& seen,
                std::unique_ptr<StagedReplacement>& staged);

}  // namespace zaver::rewrite
