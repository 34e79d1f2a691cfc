// Feeds arbitrary bytes to the tag reader. Besides crashes and sanitizer
// reports, it checks that the frame area lies inside the tag, that the frames
// took up no more of it than it holds, and that every frame's data is there
// to read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "id3/reader.h"
#include "id3/version22.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kMostDatesAdded = 4;  // TYER, TDAT, TIME, TORY

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zaver::id3;
    auto tag = parseTag(data, size);
    if (!tag) return 0;

    require(tag->body.has_value());
    const TagBody& body = *tag->body;
    require(body.storage && body.storage->size() == size);
    const std::size_t tagEnd = kTagHeaderLength + static_cast<std::size_t>(tag->header.size);
    require(tag->header.size >= 0 && tagEnd <= size);
    require(body.footerLength == 0 || tagEnd + body.footerLength <= size);
    const std::size_t areaEnd = body.resynchronised ? body.resynchronised->size() : tagEnd;
    require(body.offset + body.length == areaEnd);
    require(body.framesLength <= body.length);

    std::size_t frameCount = 0;
    forEachFrame(tag->frames, [&](const Frame& frame) {
        require(frame.size >= 0);
        require(frame.size == 0 || frame.storage != nullptr);
        if (frame.storage) require(frame.offset + static_cast<std::size_t>(frame.size) <= frame.storage->size());
        // Read every byte, so that the sanitizers see a frame that lies.
        volatile std::uint8_t sink = 0;
        for (std::int32_t i = 0; i < frame.size; ++i) sink = static_cast<std::uint8_t>(sink ^ frame.data()[i]);
        ++frameCount;
    });
    // Each frame took at least its header's bytes of the frame area, but for
    // the dates added for 2.3 readers behind a 2.4 tag's TDRC and TDOR.
    const std::size_t headerLength = tag->header.major == 2 ? kFrameV22HeaderLength : kFrameHeaderLength;
    const std::size_t added = tag->header.major == 4 ? kMostDatesAdded : 0;
    require(frameCount <= body.framesLength / headerLength + added);
    return 0;
}
