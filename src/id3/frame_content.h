// A frame's content as its format flags describe it, in the form of the tag
// it is in: unsynchronisation undone, the bytes that some flags put before
// the content skipped. Compressed or encrypted content is left alone.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "tag.h"

namespace zaver::id3 {

// The content of `frame`, one of the frames of `tag` (as read, or in its
// written form). None, with the reason in `problem`, when the content is
// compressed, encrypted or shorter than its flags promise.
std::optional<Bytes> frameContent(const Tag& tag, const Frame& frame, ContentProblem& problem);

// Where the content of a frame in its version 2.3 form lies, without a
// copy: the `size` bytes at `offset` in the frame's data, behind the
// `offset` bytes that its flags put in front (a group id). None for a frame
// kept in its 2.4 form (Frame::keptAsRead). The one test of whether a
// frame of the written tag can be read, which every step that reads or
// changes a frame's content asks.
struct ContentSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};
std::optional<ContentSpan> version23ContentSpan(const Frame& frame, ContentProblem& problem) noexcept;

// The bytes of `span` in `frame`.
inline std::span<const std::uint8_t> contentBytes(const Frame& frame, ContentSpan span) noexcept {
    return {frame.data() + span.offset, span.size};
}

}  // namespace zaver::id3
