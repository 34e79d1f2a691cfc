#include "inspect.h"

#include <cerrno>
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

TagInspection fail(TagInspection result, TagInspection::Failure failure, int error) {
    result.status = Status::unreadable;
    result.failure = failure;
    result.error = error;
    return result;
}

TagInspection adopt(TagInspection result, std::unique_ptr<Tag> tag, ReadFailure failure) {
    if (!tag && failure == ReadFailure::none) {
        result.status = Status::otherVersion;  // a 2.2 tag that version 2.3 cannot hold
        return result;
    }
    if (!tag) return fail(std::move(result), TagInspection::Failure::memory, ENOMEM);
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
    ReadFailure failure = ReadFailure::outOfMemory;
    std::unique_ptr<Tag> tag;
    try {
        tag = parseTag(std::make_shared<const Bytes>(bytes, bytes + length), failure);
    } catch (const std::bad_alloc&) {
        failure = ReadFailure::outOfMemory;
    }
    return adopt(std::move(result), std::move(tag), failure);
}

TagInspection inspectTagFile(const char* path) {
    TagInspection result;
    TagFile source = openTagFile(path);
    if (source.failure == TagFile::Failure::open) {
        return fail(std::move(result), TagInspection::Failure::open, source.error);
    }
    if (source.failure != TagFile::Failure::none) {
        return fail(std::move(result), TagInspection::Failure::read, source.error);
    }
    std::uint8_t start[kTagHeaderLength];
    std::size_t got = 0;
    if (!source.file->read(start, sizeof start, got)) {
        return fail(std::move(result), TagInspection::Failure::read, errno);
    }
    result = classify(start, got, source.length);
    if (result.status != Status::tagged) return result;

    // The length fits in the file, so in memory too unless memory runs out.
    if (!source.file->seek(0)) return fail(std::move(result), TagInspection::Failure::read, errno);
    TagBytes read = readTagBytes(*source.file, result.header, source.length);
    switch (read.outcome) {
        case TagBytes::Outcome::read: break;
        case TagBytes::Outcome::endsInside:
            result.status = Status::truncated;  // it shrank since its length was taken
            return result;
        case TagBytes::Outcome::cannotRead: return fail(std::move(result), TagInspection::Failure::read, read.error);
        case TagBytes::Outcome::outOfMemory: return fail(std::move(result), TagInspection::Failure::memory, read.error);
    }
    ReadFailure failure = ReadFailure::outOfMemory;
    std::unique_ptr<Tag> tag;
    try {
        tag = parseTag(std::move(read.bytes), failure);
    } catch (const std::bad_alloc&) {
        failure = ReadFailure::outOfMemory;
    }
    return adopt(std::move(result), std::move(tag), failure);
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

bool isId3v1Tag(const std::uint8_t* bytes, std::size_t count) noexcept {
    return count == kId3v1Length && bytes[0] == 'T' && bytes[1] == 'A' && bytes[2] == 'G';
}

bool fileEndsInId3v1Tag(const char* path) {
    auto file = openUtf8(path, "rb");
    std::uint64_t length = 0;
    if (!file || !file->size(length) || length < kId3v1Length || !file->seek(length - kId3v1Length)) return false;
    std::uint8_t bytes[kId3v1Length];
    std::size_t got = 0;
    return file->read(bytes, sizeof bytes, got) && isId3v1Tag(bytes, got);
}

}  // namespace zaver::id3
