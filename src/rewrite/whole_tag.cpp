#include "whole_tag.h"

namespace zaver::rewrite {

namespace {

// The rendered tag goes out through the copy buffer.
class ChunkSink final : public id3::TagSink {
public:
    explicit ChunkSink(ChunkWriter& writer) noexcept : writer_(writer) {}
    Status put(const std::uint8_t* bytes, std::size_t count) override { return writer_.put(bytes, count); }
    Status putZeros(std::size_t count) override { return writer_.putZeros(count); }

private:
    ChunkWriter& writer_;
};

}  // namespace

Status writeWholeTag(const id3::RenderedTag& tag, File& out, CopyBuffer& buffer, Progress& progress) {
    ChunkWriter writer(out, buffer, progress);
    ChunkSink sink(writer);
    if (const Status rendered = tag.render(sink); !rendered) return rendered;
    return writer.drain();
}

}  // namespace zaver::rewrite
