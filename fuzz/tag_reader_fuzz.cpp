// Feeds arbitrary bytes to the tag reader and the conversion into what is
// written. Besides crashes and sanitizer reports, it checks that the frame
// area lies inside the tag, that the frames took up exactly what the reader
// says they did, and that every frame's data is there to read, as read and
// as converted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "id3/convert.h"
#include "id3/reader.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kMostDatesAdded = 4;  // TYER, TDAT, TIME, TORY

// The frames of `tag`, each read to its last byte so that the sanitizers
// see a frame that lies; how many there are and the bytes their headers
// and data take in the tag's form.
std::pair<std::size_t, std::size_t> readEveryFrame(const zaver::id3::Tag& tag) {
    using namespace zaver::id3;
    std::size_t count = 0;
    std::size_t bytes = 0;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        require(frame.size >= 0);
        require(frame.size == 0 || frame.storage != nullptr);
        if (frame.storage) require(frame.offset + static_cast<std::size_t>(frame.size) <= frame.storage->size());
        volatile std::uint8_t sink = 0;
        for (std::int32_t i = 0; i < frame.size; ++i) sink = static_cast<std::uint8_t>(sink ^ frame.data()[i]);
        ++count;
        bytes += frameHeaderLength(tag.framesVersion) + static_cast<std::size_t>(frame.size);
    });
    return {count, bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zaver::id3;
    auto tag = parseTag(data, size);
    if (!tag) return 0;

    require(tag->body.has_value());
    const TagBody& body = *tag->body;
    require(body.storage && body.storage->size() == size);
    const auto tagEnd = static_cast<std::size_t>(tagLength(tag->header));
    require(tag->header.size >= 0 && tagEnd <= size);
    require(body.footerLength == 0 || tagEnd + body.footerLength <= size);
    const std::size_t areaEnd = body.resynchronised ? body.resynchronised->size() : tagEnd;
    require(body.offset + body.length == areaEnd);
    require(body.framesLength <= body.length);

    // As read, the frames are what took up the frame area.
    require(tag->framesVersion == tag->header.major);
    const auto [heldCount, heldBytes] = readEveryFrame(*tag);
    require(heldBytes == body.framesLength);

    // Converted, each frame comes from one read, but for the dates added for
    // 2.3 readers behind a 2.4 tag's TDRC and TDOR.
    require(convertForWriting(tag).ok());
    if (!tag) {
        require(data[3] == 2);  // only a 2.2 tag may not be taken over
        return 0;
    }
    require(tag->framesVersion == 3);
    const std::size_t added = tag->header.major == 4 ? kMostDatesAdded : 0;
    require(readEveryFrame(*tag).first <= heldCount + added);
    // A frame kept in its 2.4 form is never rewritten: its bytes are still the tag's own.
    forEachFrame(tag->frames, [&](const Frame& frame) {
        if (frame.keptAsRead) require(tag->header.major == 4 && frame.storage == tag->body->storage);
    });
    return 0;
}
