// A frame's content as its format flags describe it: the bytes that some
// flags put before the content are skipped (the reader has undone
// unsynchronisation already, and gives every frame in its 2.3 form).
// Compressed or encrypted content is left alone. Read-only: the library
// carries frames as they stand and never calls this.
#pragma once

#include <optional>

#include "id3/tag.h"

namespace zaver::id3 {

enum class ContentProblem { compressed, encrypted, shorterThanFlags };

// None, with the reason in `problem`, when the content is compressed,
// encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const Frame& frame, ContentProblem& problem);

}  // namespace zaver::id3
