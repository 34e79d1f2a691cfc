// A frame's content as its format flags describe it, in the form of the tag
// it is in: unsynchronisation undone, the bytes that some flags put before
// the content skipped. Compressed or encrypted content is left alone.
// Read-only: the library carries frames as they stand and never calls this.
#pragma once

#include <optional>

#include "id3/tag.h"

namespace zaver::id3 {

enum class ContentProblem { compressed, encrypted, shorterThanFlags };

// The content of `frame`, one of the frames of `tag` (as read, or in its
// written form). None, with the reason in `problem`, when the content is
// compressed, encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const Tag& tag, const Frame& frame, ContentProblem& problem);

}  // namespace zaver::id3
