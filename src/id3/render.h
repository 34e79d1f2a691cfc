// A tag in its written form: the 2.3.0 header, every frame in list order and
// the padding. Knows nothing of files; the rewrite hands it a sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tag.h"

namespace zaver::id3 {

inline constexpr std::size_t kPaddingLength = 2048;

// Where rendered bytes go. A sink that fails stops the rendering.
class TagSink {
public:
    virtual bool put(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual bool putZeros(std::size_t count) = 0;

protected:
    ~TagSink() = default;
};

// The bytes after the header that every frame of `tag` and the padding take.
std::uint64_t renderedTagSize(const Tag& tag) noexcept;

// The header of a written tag: "ID3", version 2.3.0, no flags, `size`.
TagHeader headerForSize(std::int32_t size) noexcept;

std::array<std::uint8_t, kTagHeaderLength> renderTagHeader(const TagHeader& header) noexcept;

// Header (`tag.header` as it stands), frames, padding.
bool renderTag(const Tag& tag, TagSink& sink);

// The same into memory, for callers that want the bytes themselves.
Bytes renderTag(const Tag& tag);

}  // namespace zaver::id3
