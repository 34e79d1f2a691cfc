// What an embed writes, read and made before the MP3 is touched: shared by
// the export and by the tool's batches (cover_batch.h), so that both take
// over a tag and place the picture by the same rules.
#pragma once

#include <memory>

#include "id3/tag.h"
#include "platform/status.h"
#include "rewrite/read_snapshot.h"

namespace zaver {

// Checks both UTF-8 paths, reads the MP3's tag (or makes a new one with its
// ID3v1 fields) and puts the picture into it as the front cover; `seen` is
// what the writer must find again. Nothing is written.
Status tagWithCover(const char* mp3Path, const char* picturePath, rewrite::ReadSnapshot& seen,
                    std::unique_ptr<id3::Tag>& tag);

}  // namespace zaver
