// A frame's content as its format flags describe it: the bytes that some
// flags put before the content are skipped and unsynchronisation is undone.
// Compressed or encrypted content is left alone. Read-only: the library
// carries frames as they stand and never calls this.
#pragma once

#include <optional>

#include "tag.h"

namespace zaver::id3 {

enum class ContentProblem { compressed, encrypted, shorterThanFlags };

// None, with the reason in `problem`, when the content is compressed,
// encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const Frame& frame, const TagHeader& header, ContentProblem& problem);

}  // namespace zaver::id3
