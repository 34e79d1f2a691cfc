// A tag in its written form: the 2.3.0 header, every frame in list order and
// the padding. Knows nothing of files; the rewrite hands it a sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"
#include "tag.h"

namespace zaver::id3 {

inline constexpr std::size_t kPaddingLength = 2048;

// Where rendered bytes go. A sink that fails stops the rendering.
class TagSink {
public:
    virtual Status put(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual Status putZeros(std::size_t count) = 0;

protected:
    ~TagSink() = default;
};

// The bytes after the header that every frame of `tag` and the padding take.
std::uint64_t renderedTagSize(const Tag& tag) noexcept;

// Whether a tag's size field can hold `size`.
bool fitsSizeField(std::uint64_t size) noexcept;

// The header of a written tag: "ID3", version 2.3.0, no flags, `size`.
TagHeader headerForSize(std::int32_t size) noexcept;

std::array<std::uint8_t, kTagHeaderLength> renderTagHeader(const TagHeader& header) noexcept;

// The header for `renderedTagSize(tag)`, the frames, which are in their
// written form (convert.h), and the padding. Too large, with nothing put,
// when the size field cannot hold the size.
Status renderTag(const Tag& tag, TagSink& sink);

// The same into memory, for callers that want the bytes themselves; empty
// when the tag is too large.
Bytes renderTag(const Tag& tag);

// The tag a file held, as it was read: what a rewrite finds the file still
// beginning with, and puts back after a failure.
struct TagAsRead {
    SharedBytes bytes;                  // the whole tag, header and footer included; none without one
    std::uint64_t takenOverLength = 0;  // what the new tag takes the place of (takenOverLength)
};

// What the rewrite takes of a tag, and all it knows of one: the new tag's
// length and its bytes, streamed into a sink so that a large picture is
// never held twice, and the tag it replaces as read.
class RenderedTag {
public:
    // `tag` is in its written form and outlives this; its body is the tag as
    // read, none for a new tag.
    explicit RenderedTag(const Tag& tag) noexcept;

    // Header, frames and padding; the rendering refuses a tag that does not fit.
    std::uint64_t length() const noexcept { return kTagHeaderLength + size_; }
    bool fits() const noexcept { return fitsSizeField(size_); }
    Status render(TagSink& sink) const { return renderTag(*tag_, sink); }
    const TagAsRead& old() const noexcept { return old_; }

private:
    const Tag* tag_;
    std::uint64_t size_;
    TagAsRead old_;
};

}  // namespace zaver::id3
