// A frame's content as its format flags describe it, for display and
// extraction: the bytes that some flags put before the content are skipped
// (the reader has undone unsynchronisation already). Compressed or encrypted
// content is left alone.
#pragma once

#include <optional>
#include <string>

#include "files.h"
#include "id3/tag.h"

namespace mp3cover {

// None, with the reason in `problem`, when the content is compressed,
// encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const zaver::id3::Frame& frame, const zaver::id3::TagHeader& header,
                                  std::string& problem);

}  // namespace mp3cover
