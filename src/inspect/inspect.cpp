#include "inspect.h"

#include <new>

#include "id3/reader.h"
#include "platform/platform.h"
#include "id3/version22.h"

namespace zaver::id3 {
namespace {

using Status = TagInspection::Status;

// What the header alone decides; `tagged` means that the tag is still to be parsed.
TagInspection classify(const std::uint8_t* bytes, std::size_t count, std::uint64_t fileLength) {
    TagInspection result;
    result.fileLength = fileLength;
    auto header = parseTagHeader(bytes, count);
    if (!header) {
        result.status = Status::untagged;
        return result;
    }
    result.header = *header;
    if (versionClass(*header) == 0 && !isVersion22(*header)) {
        result.status = Status::otherVersion;
    } else if (!tagFitsInFile(*header, fileLength)) {
        result.status = Status::truncated;
    } else {
        result.status = Status::tagged;
    }
    return result;
}

TagInspection fail(TagInspection result, zaver::Status why) {
    result.status = Status::unreadable;
    result.why = why;
    return result;
}

TagInspection adopt(TagInspection result, std::unique_ptr<Tag> tag, zaver::Status why) {
    if (!tag && why) {
        result.status = Status::otherVersion;  // a 2.2 tag that version 2.3 cannot hold
        return result;
    }
    if (!tag) return fail(std::move(result), why);
    result.tag = std::move(tag);
    return result;
}

}  // namespace

TagInspection inspectTag(const std::uint8_t* bytes, std::size_t count, std::uint64_t fileLength) {
    TagInspection result = classify(bytes, count, fileLength);
    if (result.status != Status::tagged) return result;
    const std::uint64_t length = tagLength(result.header);
    if (length > count) {
        result.status = Status::truncated;
        return result;
    }
    zaver::Status why = Cause::outOfMemory;
    std::unique_ptr<Tag> tag;
    try {
        tag = parseTag(std::make_shared<const Bytes>(bytes, bytes + length), why);
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
    }
    return adopt(std::move(result), std::move(tag), why);
}

TagInspection inspectTagFile(const char* path) {
    TagInspection result;
    TagFile source = openTagFile(path);
    if (!source.why) return fail(std::move(result), source.why);
    std::uint8_t start[kTagHeaderLength];
    std::size_t got = 0;
    if (const zaver::Status read = source.file->read(start, sizeof start, got); !read) {
        return fail(std::move(result), read);
    }
    result = classify(start, got, source.length);
    if (result.status != Status::tagged) return result;

    // The length fits in the file, so in memory too unless memory runs out.
    if (const zaver::Status sought = source.file->seek(0); !sought) return fail(std::move(result), sought);
    zaver::Status why;
    std::shared_ptr<Bytes> bytes = readTagBytes(*source.file, result.header, source.length, why);
    if (!why) return fail(std::move(result), why);
    if (!bytes) {
        result.status = Status::truncated;  // it shrank since its length was taken
        return result;
    }
    std::unique_ptr<Tag> tag;
    why = Cause::outOfMemory;
    try {
        tag = parseTag(std::move(bytes), why);
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
    }
    return adopt(std::move(result), std::move(tag), why);
}

TagLayout describeTag(const Tag& tag) {
    TagLayout layout;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        layout.frameBytes += kFrameHeaderLength + static_cast<std::size_t>(frame.size);
        ++layout.frameCount;
    });
    if (!tag.body) return layout;
    const TagBody& body = *tag.body;
    // Frames of a 2.4 tag are held in their 2.3 form, so their sizes need
    // not add up to the bytes they took in the file.
    if (body.length <= body.framesLength) return layout;
    // The reader stops at the first frame that does not fit; what follows is
    // padding only when it is all zeros.
    layout.restBytes = body.length - body.framesLength;
    const std::uint8_t* rest = body.area() + body.framesLength;
    for (std::size_t i = 0; i < layout.restBytes && layout.restIsPadding; ++i) layout.restIsPadding = rest[i] == 0;
    return layout;
}

bool fileEndsInId3v1Tag(const char* path) { return readId3v1File(path).has_value(); }

}  // namespace zaver::id3
