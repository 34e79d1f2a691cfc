#include "reader.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "codec.h"
#include "platform/platform.h"

namespace zaver::id3 {

std::unique_ptr<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length) {
    if (length < kTagHeaderLength) return nullptr;
    if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return nullptr;
    std::unique_ptr<TagHeader> header(new (std::nothrow) TagHeader());
    if (!header) return nullptr;
    header->id = {bytes[0], bytes[1], bytes[2]};
    header->major = bytes[3];
    header->revision = bytes[4];
    header->flags = bytes[5];
    header->size = decodeSynchsafe(readBigEndian(bytes, 4, 6));
    if ((header->flags & kTagFlagExtendedHeader) != 0 && length >= kTagHeaderLength + 4) {
        header->extSize = decodeSynchsafe(readBigEndian(bytes, 4, 10));
    }
    return header;
}

std::unique_ptr<Frame> parseFrame(const SharedBytes& storage, std::size_t areaStart, std::size_t areaLength,
                                  std::size_t offset, int versionClass) {
    if (offset > areaLength || areaLength - offset < kFrameHeaderLength) return nullptr;
    const std::uint8_t* at = storage->data() + areaStart + offset;
    if (at[0] == 0 && at[1] == 0 && at[2] == 0 && at[3] == 0) return nullptr;  // padding
    std::int32_t size = readBigEndian(at, 4, 4);
    if (versionClass == 2) size = decodeSynchsafe(size);
    // Unsigned, so that a negative plain size counts as huge instead of wrapping.
    if (static_cast<std::uint32_t>(size) > areaLength - offset - kFrameHeaderLength) return nullptr;
    auto frame = newFrame();
    if (!frame) return nullptr;
    frame->id = {at[0], at[1], at[2], at[3]};
    frame->size = size;
    frame->flags = {at[8], at[9]};
    frame->storage = storage;
    frame->offset = areaStart + offset + kFrameHeaderLength;
    return frame;
}

std::unique_ptr<Tag> parseTag(SharedBytes bytes) {
    const std::size_t length = bytes->size();
    auto header = parseTagHeader(bytes->data(), length);
    if (!header) return nullptr;
    const int version = versionClass(*header);
    if (version == 0) return nullptr;
    const std::size_t end = kTagHeaderLength + static_cast<std::size_t>(header->size);
    if (length < end) return nullptr;

    auto tag = newTag();
    if (!tag) return nullptr;
    tag->header = *header;

    // In 2.3 the extended-header size does not count its own four bytes; in
    // 2.4 it counts the whole extended header.
    std::size_t start = kTagHeaderLength;
    if (header->extSize != 0) {
        start += static_cast<std::size_t>(header->extSize) + (version == 1 ? 4 : 0);
    }
    const std::size_t areaLength = start < end ? end - start : 0;
    tag->body = TagBody{bytes, start, areaLength};

    std::size_t offset = 0;
    while (offset < areaLength) {
        auto frame = parseFrame(bytes, start, areaLength, offset, version);
        if (!frame) break;
        offset += kFrameHeaderLength + static_cast<std::size_t>(frame->size);
        // Out of memory for a node: keep the frames read so far.
        if (!appendFrame(tag->frames, std::move(frame))) break;
    }
    return tag;
}

std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length) {
    try {
        return parseTag(std::make_shared<const Bytes>(bytes, bytes + length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

std::unique_ptr<TagHeader> probe(const char* path, bool& readFailed) {
    auto file = openUtf8(path, "rb");
    if (!file) {
        std::perror("Error opening file");
        return nullptr;
    }
    std::uint8_t bytes[kTagHeaderLength];
    std::size_t got = 0;
    if (!file->read(bytes, sizeof bytes, got)) {
        readFailed = true;
        return nullptr;
    }
    file->close();
    return parseTagHeader(bytes, got);
}

}  // namespace

std::unique_ptr<TagHeader> probeTagHeader(const char* path) {
    bool readFailed = false;
    return probe(path, readFailed);
}

std::unique_ptr<Tag> readTag(const char* path) {
    bool readFailed = false;
    return readTag(path, readFailed);
}

std::unique_ptr<Tag> readTag(const char* path, bool& readFailed) {
    readFailed = false;
    auto header = probe(path, readFailed);
    if (!header) return nullptr;
    // Another version is never taken over: no need to read its bytes.
    if (versionClass(*header) == 0) return nullptr;
    const std::uint64_t total = tagLength(*header);

    auto file = openUtf8(path, "rb");
    if (!file) {
        std::perror("Error opening file");
        return nullptr;
    }
    // A declared size past the end of the file would end in none anyway; do
    // not allocate up to 512 MiB to find that out.
    std::uint64_t fileLength = 0;
    if (!file->size(fileLength)) {
        readFailed = true;
        return nullptr;
    }
    if (!tagFitsInFile(*header, fileLength)) return nullptr;
    header.reset();

    std::shared_ptr<Bytes> buffer;
    try {
        buffer = std::make_shared<Bytes>(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        std::perror("Could not allocate buffer");
        return nullptr;
    }
    std::size_t got = 0;
    if (!file->read(buffer->data(), buffer->size(), got)) {
        readFailed = true;
        return nullptr;
    }
    file->close();
    if (got < buffer->size()) return nullptr;  // the file ends inside its tag
    return parseTag(std::move(buffer));
}

}  // namespace zaver::id3
