/*
 * Measures a tag in its written form and pushes it through a sink as header, frames and padding.
 * The size has to be known before the first byte goes out, because it stands in the header;
 * renderedTagSize therefore walks the same frame list that renderTag walks afterwards. Both ways
 * out, RenderedTag for streaming and the in-memory overload, end in the one renderTag that takes a
 * sink.
 */
#include "render.h"

#include "codec.h"
#include "reader.h"

namespace zaver::id3 {

std::uint64_t renderedTagSize(const Tag& tag) noexcept {
    std::uint64_t total = kPaddingLength;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        // A single 100-byte frame gives 2048 + 10 + 100 = 2158. The unsigned cast keeps a negative
        // size from shrinking the sum.
        total += kFrameHeaderLength + static_cast<std::uint32_t>(frame.size);
    });
    return total;
}

bool fitsSizeField(std::uint64_t size) noexcept { return size <= static_cast<std::uint64_t>(kMaxSynchsafe); }

TagHeader headerForSize(std::int32_t size) noexcept {
    TagHeader header;
    header.id = {'I', 'D', '3'};
    header.major = 3;
    header.size = size;
    return header;
}

std::array<std::uint8_t, kTagHeaderLength> renderTagHeader(const TagHeader& h) noexcept {
    const std::array<std::uint8_t, 4> size = toBigEndian32(encodeSynchsafe(h.size));
    return {h.id[0], h.id[1], h.id[2], h.major, h.revision, h.flags, size[0], size[1], size[2], size[3]};
}

Status renderTag(const Tag& tag, TagSink& sink) {
    const std::uint64_t size = renderedTagSize(tag);
    if (!fitsSizeField(size)) return Cause::tooLarge;
    // The narrowing cast loses nothing only because the size was checked first.
    const auto header = renderTagHeader(headerForSize(static_cast<std::int32_t>(size)));
    Status status = sink.put(header.data(), header.size());
    forEachFrame(tag.frames, [&](const Frame& frame) {
        // forEachFrame cannot be left early, so after a failed put the remaining frames are passed
        // over here.
        if (!status) return;
        // 2.3 frame sizes are plain big-endian, whatever the tag they came from.
        const std::array<std::uint8_t, 4> frameSize = toBigEndian32(frame.size);
        const std::uint8_t frameHeader[kFrameHeaderLength] = {
            frame.id[0],  frame.id[1],  frame.id[2],  frame.id[3],    frameSize[0],
            frameSize[1], frameSize[2], frameSize[3], frame.flags[0], frame.flags[1]};
        status = sink.put(frameHeader, sizeof frameHeader);
        if (status) status = sink.put(frame.data(), static_cast<std::size_t>(frame.size));
    });
    return status ? sink.putZeros(kPaddingLength) : status;
}

namespace {

class MemorySink final : public TagSink {
public:
    explicit MemorySink(Bytes& bytes) noexcept : bytes_(bytes) {}
    Status put(const std::uint8_t* bytes, std::size_t count) override {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return {};
    }
    Status putZeros(std::size_t count) override {
        bytes_.insert(bytes_.end(), count, 0);
        return {};
    }

private:
    Bytes& bytes_;
};

}  // namespace

Bytes renderTag(const Tag& tag) {
    Bytes bytes;
    if (!fitsSizeField(renderedTagSize(tag))) return bytes;
    bytes.reserve(static_cast<std::size_t>(kTagHeaderLength + renderedTagSize(tag)));
    MemorySink sink(bytes);
    // The status can be dropped: the size was checked above and MemorySink reports no failures.
    renderTag(tag, sink);
    return bytes;
}

// The size is measured once, here; frames changed afterwards would make length() disagree with
// what render() puts.
RenderedTag::RenderedTag(const Tag& tag) noexcept
    : tag_(&tag),
      size_(renderedTagSize(tag)),
      old_{tag.body ? tag.body->storage : nullptr, takenOverLength(tag)} {}

}  // namespace zaver::id3
