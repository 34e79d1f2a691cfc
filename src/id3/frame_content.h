// A frame's content as its format flags describe it: the bytes that some
// flags put before the content are skipped (the reader has undone
// unsynchronisation already, and gives every frame in its 2.3 form).
// Compressed or encrypted content is left alone.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "id3/tag.h"

namespace zaver::id3 {

enum class ContentProblem { compressed, encrypted, shorterThanFlags };

// None, with the reason in `problem`, when the content is compressed,
// encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const Frame& frame, ContentProblem& problem);

// The same without a copy: the content is the `size` bytes at `offset` in
// the frame's data, behind `offset` bytes that its flags put in front.
struct ContentSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};
std::optional<ContentSpan> frameContentSpan(const Frame& frame, ContentProblem& problem) noexcept;

// The bytes of `span` in `frame`.
inline std::span<const std::uint8_t> contentBytes(const Frame& frame, ContentSpan span) noexcept {
    return {frame.data() + span.offset, span.size};
}

}  // namespace zaver::id3
