#include "inspect.h"

#include <new>

#include "id3/codec.h"
#include "id3/reader.h"
#include "id3/take_over.h"
#include "platform/platform.h"

namespace zaver::inspect {

using id3::Bytes;
using id3::SharedBytes;
using id3::Tag;
using id3::TagBody;
using id3::Frame;
using id3::TagHeader;
using id3::kTagHeaderLength;
using id3::parseTagHeader;
using id3::openTagSource;
using id3::TagSource;
using id3::SongTag;
using id3::KeepHeld;
using id3::readSongTag;
using id3::takeOverTag;
using id3::allZero;
using id3::frameHeaderLength;
namespace {

using Finding = TagInspection::Finding;

// What the header alone decides; `tagged` means that the tag is still to be parsed.
TagInspection classify(const std::uint8_t* bytes, std::size_t count, std::uint64_t fileLength) {
    TagInspection result;
    result.fileLength = fileLength;
    auto header = parseTagHeader(bytes, count);
    if (!header) {
        result.finding = Finding::untagged;
        return result;
    }
    result.header = *header;
    if (!isVersionTakenOver(*header)) {
        result.finding = Finding::otherVersion;
    } else if (!tagFitsInFile(*header, fileLength)) {
        result.finding = Finding::truncated;
    } else {
        result.finding = Finding::tagged;
    }
    return result;
}

TagInspection fail(TagInspection result, zaver::Status why) {
    result.finding = Finding::unreadable;
    result.why = why;
    return result;
}

// The tag as read, and what an embed makes of it, by the embed's own read.
TagInspection withSong(TagInspection result, zaver::Status read, SongTag song) {
    if (!read) return fail(std::move(result), read);
    if (!song.held) {
        result.finding = Finding::truncated;  // it shrank since its length was taken
        return result;
    }
    if (!song.tag) result.finding = Finding::otherVersion;  // a 2.2 tag that version 2.3 cannot hold
    result.held = std::move(song.held);
    result.tag = std::move(song.tag);
    return result;
}

}  // namespace

TagInspection inspectTag(const std::uint8_t* bytes, std::size_t count, std::uint64_t fileLength) {
    TagInspection result = classify(bytes, count, fileLength);
    if (result.finding != Finding::tagged) return result;
    const std::uint64_t length = tagLength(result.header);
    if (length > count) {
        result.finding = Finding::truncated;
        return result;
    }
    SharedBytes copy;
    try {
        copy = std::make_shared<const Bytes>(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return fail(std::move(result), Cause::outOfMemory);
    }
    SongTag song;
    const zaver::Status read = takeOverTag(std::move(copy), KeepHeld::yes, song);
    return withSong(std::move(result), read, std::move(song));
}

TagInspection inspectTagFile(const char* path) {
    TagInspection result;
    TagSource source = openTagSource(path);
    if (!source.why) return fail(std::move(result), source.why);
    std::uint8_t start[kTagHeaderLength];
    std::size_t got = 0;
    if (const zaver::Status read = source.file->read(start, sizeof start, got); !read) {
        return fail(std::move(result), read);
    }
    result = classify(start, got, source.length);
    if (result.finding != Finding::tagged) return result;
    source.file->close();

    SongTag song;
    const zaver::Status read = readSongTag(path, result.header, KeepHeld::yes, song);
    return withSong(std::move(result), read, std::move(song));
}

TagLayout describeTag(const Tag& tag) {
    TagLayout layout;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        layout.frameBytes += frameHeaderLength(tag.framesVersion) + static_cast<std::size_t>(frame.size);
        ++layout.frameCount;
    });
    if (!tag.body) return layout;
    const TagBody& body = *tag.body;
    // Frames in their written form need not add up to the bytes they took
    // in the file.
    if (body.length <= body.framesLength) return layout;
    // The reader stops at the first frame that does not fit; what follows is
    // padding only when it is all zeros.
    layout.restBytes = body.length - body.framesLength;
    layout.restIsPadding = allZero(body.area() + body.framesLength, layout.restBytes);
    return layout;
}

bool fileEndsInId3v1Tag(const char* path) { return id3::readId3v1File(path).has_value(); }

}  // namespace zaver::inspect
