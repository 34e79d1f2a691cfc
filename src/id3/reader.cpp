#include "reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "codec.h"
#include "platform/platform.h"
#include "synch.h"
#include "version22.h"

namespace zaver::id3 {

std::optional<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length) noexcept {
    if (length < kTagHeaderLength) return std::nullopt;
    if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return std::nullopt;
    TagHeader header;
    header.id = {bytes[0], bytes[1], bytes[2]};
    header.major = bytes[3];
    header.revision = bytes[4];
    header.flags = bytes[5];
    header.size = decodeSynchsafe(readBigEndian(bytes, 4, 6));
    if ((header.flags & kTagFlagExtendedHeader) != 0 && length >= kTagHeaderLength + 4) {
        header.extSize = decodeSynchsafe(readBigEndian(bytes, 4, 10));
    }
    return header;
}

namespace {

bool isFrameId(const std::uint8_t* id) noexcept {
    return std::all_of(id, id + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

enum class FrameSizes { plain, synchsafe };

// The data size of the frame at `offset`; none at padding, when fewer than a
// frame header's bytes remain, or when the frame does not fit.
std::optional<std::size_t> frameSize(const std::uint8_t* area, std::size_t areaLength, std::size_t offset,
                                     FrameSizes sizes) noexcept {
    if (offset > areaLength || areaLength - offset < kFrameHeaderLength) return std::nullopt;
    const std::uint8_t* at = area + offset;
    if (allZero(at, 4)) return std::nullopt;  // padding
    std::int32_t size = readBigEndian(at, 4, 4);
    if (sizes == FrameSizes::synchsafe) size = decodeSynchsafe(size);
    // Unsigned, so that a negative plain size counts as huge instead of wrapping.
    if (static_cast<std::uint32_t>(size) > areaLength - offset - kFrameHeaderLength) return std::nullopt;
    return static_cast<std::size_t>(size);
}

// A walk is clean when every id it meets is a frame id and it ends where
// frames may end: at the area's end, at four zero bytes, or in fewer than a
// frame header's bytes, all zero.
bool walksCleanly(const std::uint8_t* area, std::size_t areaLength, FrameSizes sizes) noexcept {
    std::size_t offset = 0;
    while (offset < areaLength) {
        const std::size_t rest = areaLength - offset;
        if (rest < kFrameHeaderLength) return allZero(area + offset, rest);
        if (allZero(area + offset, 4)) return true;
        if (!isFrameId(area + offset)) return false;
        const auto size = frameSize(area, areaLength, offset, sizes);
        if (!size) return false;
        offset += kFrameHeaderLength + *size;
    }
    return true;
}

// Some taggers write the frame sizes of a 2.4 tag as plain big-endian
// numbers, as 2.3 has them. Their frames are read that way only when the
// synchsafe reading runs into nonsense and the plain one does not.
FrameSizes version24FrameSizes(const std::uint8_t* area, std::size_t areaLength) noexcept {
    if (!walksCleanly(area, areaLength, FrameSizes::synchsafe) &&
        walksCleanly(area, areaLength, FrameSizes::plain)) {
        return FrameSizes::plain;
    }
    return FrameSizes::synchsafe;
}

std::unique_ptr<Frame> frameAt(const SharedBytes& storage, std::size_t areaStart, std::size_t offset,
                               std::size_t size) noexcept {
    auto frame = newFrame();
    if (!frame) return nullptr;
    const std::uint8_t* at = storage->data() + areaStart + offset;
    frame->id = {at[0], at[1], at[2], at[3]};
    frame->size = static_cast<std::int32_t>(size);
    frame->flags = {at[8], at[9]};
    frame->storage = storage;
    frame->offset = areaStart + offset + kFrameHeaderLength;
    return frame;
}

}  // namespace

bool isTagFooter(const std::uint8_t* header, const std::uint8_t* candidate) noexcept {
    const auto parsed = parseTagHeader(header, kTagHeaderLength);
    return parsed && announcesFooter(*parsed) && candidate[0] == '3' && candidate[1] == 'D' && candidate[2] == 'I' &&
           std::equal(header + 3, header + 5, candidate + 3) && std::equal(header + 6, header + 10, candidate + 6);
}

Status parseTag(SharedBytes bytes, std::unique_ptr<Tag>& parsed) {
    parsed.reset();
    const auto header = parseTagHeader(bytes->data(), bytes->size());
    if (!header || !isVersionTakenOver(*header)) return {};
    Status why;
    if (header->major == 2) {
        parsed = parseVersion22Tag(std::move(bytes), *header, why);
        return why;
    }
    const std::size_t tagSize = static_cast<std::size_t>(header->size);
    if (bytes->size() < kTagHeaderLength + tagSize) return {};

    auto tag = newTag();
    if (!tag) return Cause::outOfMemory;
    tag->header = *header;
    tag->framesVersion = header->major;
    const bool version23 = header->major == 3;
    const bool unsynchronised = (header->flags & kTagFlagUnsynchronisation) != 0;
    const bool extended = (header->flags & kTagFlagExtendedHeader) != 0;

    // The bytes behind the header, in `content` from `contentStart` on.
    TagBody body;
    body.storage = bytes;
    const std::size_t tagEnd = kTagHeaderLength + tagSize;
    if (bytes->size() - tagEnd >= kTagFooterLength && isTagFooter(bytes->data(), bytes->data() + tagEnd)) {
        body.footerLength = kTagFooterLength;
    }
    SharedBytes content = bytes;
    std::size_t contentStart = kTagHeaderLength;
    if (unsynchronised && version23) {
        // A 2.3 tag is unsynchronised as a whole, its extended header included.
        try {
            body.resynchronised =
                std::make_shared<const Bytes>(resynchronise(bytes->data() + kTagHeaderLength, tagSize));
        } catch (const std::bad_alloc&) {
            return Cause::outOfMemory;
        }
        content = body.resynchronised;
        contentStart = 0;
        const bool fits = extended && content->size() >= 4;
        tag->header.extSize = fits ? decodeSynchsafe(readBigEndian(content->data(), 4, 0)) : 0;
    }
    const std::size_t contentLength = body.resynchronised ? body.resynchronised->size() : tagSize;
    const std::uint8_t* contentBytes = content->data() + contentStart;

    // In 2.3 the extended-header size does not count its own four bytes; in
    // 2.4 it counts the whole extended header.
    std::size_t start = 0;
    if (tag->header.extSize != 0) {
        start = static_cast<std::size_t>(tag->header.extSize) + (version23 ? 4 : 0);
    }
    // Some taggers set the extended-header flag without writing an extended
    // header: what it would skip is the whole tag, and a frame id stands
    // right after the header.
    if (extended && start >= contentLength && contentLength >= 4 && isFrameId(contentBytes)) {
        start = 0;
        tag->header.extSize = 0;
    }
    start = std::min(start, contentLength);
    const std::size_t areaLength = contentLength - start;
    const std::size_t areaStart = contentStart + start;
    const std::uint8_t* area = content->data() + areaStart;

    const FrameSizes sizes = version23 ? FrameSizes::plain : version24FrameSizes(area, areaLength);
    std::size_t offset = 0;
    while (offset < areaLength) {
        const auto size = frameSize(area, areaLength, offset, sizes);
        if (!size) break;
        auto frame = frameAt(content, areaStart, offset, *size);
        if (!frame) return Cause::outOfMemory;
        if (const Status appended = appendFrame(tag->frames, std::move(frame)); !appended) return appended;
        offset += kFrameHeaderLength + *size;
    }
    body.offset = areaStart;
    body.length = areaLength;
    body.framesLength = offset;
    tag->body = std::move(body);
    parsed = std::move(tag);
    return {};
}

std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length) {
    std::unique_ptr<Tag> tag;
    try {
        if (!parseTag(std::make_shared<const Bytes>(bytes, bytes + length), tag)) return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return tag;
}

TagSource openTagSource(const char* path) {
    TagSource result;
    result.file = openUtf8(path, "rb", result.why);
    if (result.file) result.why = result.file->size(result.length);
    return result;
}

Status readTagBytes(File& file, const TagHeader& header, std::uint64_t fileLength, std::shared_ptr<Bytes>& bytes) {
    bytes.reset();
    // The footer a 2.4 tag announces is read with it, and kept only if it is one.
    const std::uint64_t total = tagLength(header);
    const bool footerCandidate = announcesFooter(header) && fileLength - total >= kTagFooterLength;
    std::shared_ptr<Bytes> read;
    try {
        read = std::make_shared<Bytes>(static_cast<std::size_t>(total + (footerCandidate ? kTagFooterLength : 0)));
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
    std::size_t got = 0;
    if (const Status status = file.read(read->data(), read->size(), got); !status) return status;
    if (got < read->size()) return {};  // the file ends inside its tag
    if (footerCandidate && !isTagFooter(read->data(), read->data() + total)) {
        read->resize(static_cast<std::size_t>(total));
    }
    bytes = std::move(read);
    return {};
}

Status readTag(const char* path, const TagHeader& header, std::unique_ptr<Tag>& tag) {
    tag.reset();
    // Another version is never taken over: no need to read its bytes.
    if (!isVersionTakenOver(header)) return {};

    TagSource source = openTagSource(path);
    if (!source.file) {
        reportFailure("Error opening file", source.why);
        return source.why;
    }
    if (!source.why) return source.why;
    // A declared size past the end of the file would end in none anyway; do
    // not allocate up to 512 MiB to find that out.
    if (!tagFitsInFile(header, source.length)) return {};

    std::shared_ptr<Bytes> bytes;
    if (const Status read = readTagBytes(*source.file, header, source.length, bytes); !read) {
        // No room for the tag (or a read that the kernel lacked the memory
        // for, which says the same).
        if (read == Status(Cause::outOfMemory)) reportFailure("Could not allocate buffer", read);
        return read;
    }
    if (!bytes) return {};  // the file ends inside its tag
    source.file->close();
    return parseTag(std::move(bytes), tag);
}

}  // namespace zaver::id3
