#include "reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "codec.h"
#include "frame_form.h"
#include "platform/platform.h"
#include "read_snapshot.h"
#include "synch.h"
#include "version22.h"
#include "version23_dates.h"

namespace zaver::id3 {
namespace {

std::optional<TagHeader> readHeader(const std::uint8_t* bytes, std::size_t length) noexcept {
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

bool isFrameId(const std::uint8_t* id) noexcept {
    return std::all_of(id, id + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool allZero(const std::uint8_t* bytes, std::size_t length) noexcept {
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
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

std::unique_ptr<Tag> outOfMemory(Status& why) noexcept {
    why = Cause::outOfMemory;
    return nullptr;
}

}  // namespace

std::unique_ptr<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length) {
    const auto header = readHeader(bytes, length);
    if (!header) return nullptr;
    return std::unique_ptr<TagHeader>(new (std::nothrow) TagHeader(*header));
}

bool isTagFooter(const std::uint8_t* header, const std::uint8_t* candidate) noexcept {
    const auto parsed = readHeader(header, kTagHeaderLength);
    return parsed && announcesFooter(*parsed) && candidate[0] == '3' && candidate[1] == 'D' && candidate[2] == 'I' &&
           std::equal(header + 3, header + 5, candidate + 3) && std::equal(header + 6, header + 10, candidate + 6);
}

std::unique_ptr<Frame> parseFrame(const SharedBytes& storage, std::size_t areaStart, std::size_t areaLength,
                                  std::size_t offset, int versionClass) {
    const auto size = frameSize(storage->data() + areaStart, areaLength, offset,
                                versionClass == 2 ? FrameSizes::synchsafe : FrameSizes::plain);
    if (!size) return nullptr;
    return frameAt(storage, areaStart, offset, *size);
}

std::unique_ptr<Tag> parseTag(SharedBytes bytes, Status& why) {
    why = {};
    const auto header = readHeader(bytes->data(), bytes->size());
    if (!header) return nullptr;
    if (isVersion22(*header)) return parseVersion22Tag(std::move(bytes), *header, why);
    const int version = versionClass(*header);
    if (version == 0) return nullptr;
    const std::size_t tagSize = static_cast<std::size_t>(header->size);
    if (bytes->size() < kTagHeaderLength + tagSize) return nullptr;

    auto tag = newTag();
    if (!tag) return outOfMemory(why);
    tag->header = *header;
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
    if (unsynchronised && version == 1) {
        // A 2.3 tag is unsynchronised as a whole, its extended header included.
        try {
            body.resynchronised =
                std::make_shared<const Bytes>(resynchronise(bytes->data() + kTagHeaderLength, tagSize));
        } catch (const std::bad_alloc&) {
            return outOfMemory(why);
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
        start = static_cast<std::size_t>(tag->header.extSize) + (version == 1 ? 4 : 0);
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

    const FrameSizes sizes = version == 1 ? FrameSizes::plain : version24FrameSizes(area, areaLength);
    std::size_t offset = 0;
    while (offset < areaLength) {
        const auto size = frameSize(area, areaLength, offset, sizes);
        if (!size) break;
        auto frame = frameAt(content, areaStart, offset, *size);
        if (!frame) return outOfMemory(why);
        if (version == 2 && !toVersion23Form(*frame, unsynchronised)) return outOfMemory(why);
        if (!appendFrame(tag->frames, std::move(frame))) return outOfMemory(why);
        offset += kFrameHeaderLength + *size;
    }
    if (version == 2 && !addVersion23Dates(tag->frames)) return outOfMemory(why);
    body.offset = areaStart;
    body.length = areaLength;
    body.framesLength = offset;
    tag->body = std::move(body);
    return tag;
}

std::unique_ptr<Tag> parseTag(SharedBytes bytes) {
    Status ignored;
    return parseTag(std::move(bytes), ignored);
}

std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length) {
    try {
        return parseTag(std::make_shared<const Bytes>(bytes, bytes + length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

std::unique_ptr<File> openForReading(const char* path, Status& why) {
    auto file = openUtf8(path, "rb", why);
    if (!file) reportFailure("Error opening file", why);
    return file;
}

std::optional<TagHeader> probe(const char* path, Status& why, ReadSnapshot& seen) {
    auto file = openForReading(path, why);
    if (!file) return std::nullopt;
    std::size_t got = 0;
    if (why = file->identity(seen.identity); !why) return std::nullopt;
    if (why = file->size(seen.length); !why) return std::nullopt;
    if (why = file->read(seen.lead.data(), seen.lead.size(), got); !why) return std::nullopt;
    seen.leadLength = got;
    file->close();
    return readHeader(seen.lead.data(), got);
}

std::optional<TagHeader> probe(const char* path, Status& why) {
    ReadSnapshot seen;
    return probe(path, why, seen);
}

}  // namespace

TagFile openTagFile(const char* path) {
    TagFile result;
    result.file = openUtf8(path, "rb", result.why);
    if (result.file) result.why = result.file->size(result.length);
    return result;
}

std::shared_ptr<Bytes> readTagBytes(File& file, const TagHeader& header, std::uint64_t fileLength, Status& why) {
    // The footer a 2.4 tag announces is read with it, and kept only if it is one.
    const std::uint64_t total = tagLength(header);
    const bool footerCandidate = announcesFooter(header) && fileLength - total >= kTagFooterLength;
    std::shared_ptr<Bytes> bytes;
    try {
        bytes = std::make_shared<Bytes>(static_cast<std::size_t>(total + (footerCandidate ? kTagFooterLength : 0)));
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
        return nullptr;
    }
    std::size_t got = 0;
    if (why = file.read(bytes->data(), bytes->size(), got); !why) return nullptr;
    if (got < bytes->size()) return nullptr;  // the file ends inside its tag
    if (footerCandidate && !isTagFooter(bytes->data(), bytes->data() + total)) {
        bytes->resize(static_cast<std::size_t>(total));
    }
    return bytes;
}

std::unique_ptr<TagHeader> probeTagHeader(const char* path) {
    Status ignored;
    const auto header = probe(path, ignored);
    if (!header) return nullptr;
    return std::unique_ptr<TagHeader>(new (std::nothrow) TagHeader(*header));
}

std::unique_ptr<Tag> readTag(const char* path) {
    Status ignored;
    return readTag(path, ignored);
}

std::unique_ptr<Tag> readTag(const char* path, Status& why) {
    ReadSnapshot seen;
    return readTag(path, why, seen);
}

std::unique_ptr<Tag> readTag(const char* path, Status& why, ReadSnapshot& seen) {
    why = {};
    const auto header = probe(path, why, seen);
    if (!header) return nullptr;
    // Another version is never taken over: no need to read its bytes.
    if (versionClass(*header) == 0 && !isVersion22(*header)) return nullptr;

    TagFile source = openTagFile(path);
    why = source.why;
    if (!source.file) {
        reportFailure("Error opening file", why);
        return nullptr;
    }
    if (!why) return nullptr;
    // A declared size past the end of the file would end in none anyway; do
    // not allocate up to 512 MiB to find that out.
    if (!tagFitsInFile(*header, source.length)) return nullptr;

    std::shared_ptr<Bytes> bytes = readTagBytes(*source.file, *header, source.length, why);
    if (!why) {
        // No room for the tag (or a read that the kernel lacked the memory
        // for, which says the same).
        if (why == Status(Cause::outOfMemory)) reportFailure("Could not allocate buffer", why);
        return nullptr;
    }
    if (!bytes) return nullptr;  // the file ends inside its tag
    source.file->close();
    return parseTag(std::move(bytes), why);
}

}  // namespace zaver::id3
