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

}  // namespace zaver::id3
