// Rewrites the MP3 in place with its new tag in front of the audio, as one
// transaction: the new content complete first, then the copy back, and the old
// content put back when anything fails part way. The bytes of the tag come
// from render.h, the moving of bytes from file_copy.h.
#pragma once

#include "render.h"
#include "tag.h"

namespace zaver {
class File;
}

namespace zaver::id3 {

// Rewrites the file named by the UTF-8 `mp3Path`: the new header, every frame
// of `tag` in list order, the padding, then the old content behind the old
// tag. True only when all of it was written; on false the file is as it was.
bool writeTag(const char* mp3Path, Tag& tag);

// Writes the 10-byte header.
bool writeTagHeader(const TagHeader& header, File& stream);

}  // namespace zaver::id3
