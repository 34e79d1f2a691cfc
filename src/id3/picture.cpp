#include "picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "codec.h"
#include "frame_content.h"
#include "platform/platform.h"
#include "text.h"

namespace zaver::id3 {
namespace {

// A 2.2 picture names its image format in three characters where 2.3 has a
// terminated MIME type.
constexpr std::size_t kImageFormatLength = 3;

// The MP3 that the picture must not be.
struct TaggedFile {
    const FileIdentity& identity;
    std::uint64_t length;
};

// The payload with its leading fields written and room for `n` picture bytes.
Bytes makePayload(std::string_view mimeType, std::size_t n) {
    Bytes payload(pictureHeaderLength(mimeType) + n);
    std::uint8_t* at = payload.data();
    *at++ = kPictureEncodingLatin1;
    at = std::copy(mimeType.begin(), mimeType.end(), at);
    *at++ = 0x00;
    *at++ = kPictureTypeFrontCover;
    *at++ = 0x00;
    return payload;
}

Status adopt(Frame& frame, Bytes payload) {
    if (const Status set = frame.setData(std::move(payload)); !set) return set;
    std::memcpy(frame.id.data(), "APIC", 4);
    return {};
}

// Whether the open picture `file` of `n` bytes is the MP3 itself. One file
// has one length, so only an equal one needs the identity (a slow call
// under Wine).
Status isTheMp3(File& file, std::uint64_t n, const TaggedFile* mp3, bool& same) {
    same = false;
    if (mp3 == nullptr || n != mp3->length) return {};
    FileIdentity identity;
    if (const Status asked = file.identity(identity); !asked) return asked;
    same = identity == mp3->identity;
    return {};
}

// The picture file's whole content behind the payload's leading fields, or
// none when it cannot be read whole, could never fit into a tag or is the MP3.
std::optional<Bytes> readPicturePayload(const char* picturePath, std::string_view mimeType, const TaggedFile* mp3,
                                        Status& why) {
    auto file = openUtf8(picturePath, "rb", why);
    if (!file) return std::nullopt;
    std::uint64_t n = 0;
    if (why = file->size(n); !why) return std::nullopt;
    bool same = false;
    if (why = isTheMp3(*file, n, mp3, same); !why) return std::nullopt;
    if (same) {
        why = Cause::invalidArgument;
        return std::nullopt;
    }
    // Refused before allocating.
    if (!pictureFitsInTag(n, mimeType)) {
        why = Cause::tooLarge;
        return std::nullopt;
    }
    Bytes payload;
    try {
        payload = makePayload(mimeType, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        why = Cause::outOfMemory;
        return std::nullopt;
    }
    std::size_t got = 0;
    std::uint8_t* picture = payload.data() + pictureHeaderLength(mimeType);
    if (why = file->read(picture, static_cast<std::size_t>(n), got); !why) return std::nullopt;
    if (got != n) {
        why = Cause::endedEarly;
        return std::nullopt;
    }
    // One byte more would mean the picture grew while we read it.
    std::uint8_t extra = 0;
    if (why = file->read(&extra, 1, got); !why) return std::nullopt;
    if (got != 0) {
        why = Cause::changed;
        return std::nullopt;
    }
    return payload;
}

}  // namespace

bool pictureFitsInTag(std::uint64_t n, std::string_view mimeType) noexcept {
    // The frame's size is a signed 32-bit number, and the whole tag's size
    // must stay representable as synchsafe.
    const std::uint64_t frameBytes = pictureHeaderLength(mimeType) + n;
    return n < (std::uint64_t{1} << 31) && frameBytes <= static_cast<std::uint64_t>(kMaxSynchsafe);
}

std::string_view mimeTypeForPath(std::string_view path) noexcept {
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && path.substr(dot + 1) == "png") return "image/png";
    return "image/jpeg";
}

Status fillPictureFrame(const std::uint8_t* bytes, std::string_view mimeType, std::size_t n, Frame& frame) {
    Bytes payload = makePayload(mimeType, n);
    if (n != 0) std::memcpy(payload.data() + pictureHeaderLength(mimeType), bytes, n);
    return adopt(frame, std::move(payload));
}

namespace {

// The node at place `at` in list order, which the list has.
FrameNode* nodeAt(FrameNode& frames, std::size_t at) noexcept {
    FrameNode* node = &frames;
    while (at-- != 0) node = node->next.get();
    return node;
}

Status putCoverPicture(const char* picturePath, Tag& tag, const TaggedFile* mp3) {
    if (picturePath == nullptr) return Cause::invalidArgument;
    const std::string_view mimeType = mimeTypeForPath(picturePath);
    Status why;
    std::optional<Bytes> payload = readPicturePayload(picturePath, mimeType, mp3, why);
    if (!payload) return why;

    const CoverPlace place = findCoverPlace(tag);
    FrameNode* const firstPicture = place.firstPicture ? nodeAt(tag.frames, *place.firstPicture) : nullptr;
    if (place.replaced) {
        FrameNode* const replaced = nodeAt(tag.frames, *place.replaced);
        Frame& existing = *replaced->item;
        if (const Status adopted = adopt(existing, std::move(*payload)); !adopted) return adopted;
        // The new picture is neither compressed, encrypted nor grouped; a
        // format byte that says otherwise makes readers drop it.
        existing.flags[1] = 0;
        moveFrameBefore(*firstPicture, *replaced);
        return {};
    }

    auto frame = newFrame();
    if (!frame) return Cause::outOfMemory;
    if (const Status adopted = adopt(*frame, std::move(*payload)); !adopted) return adopted;
    return firstPicture != nullptr ? insertFrameBefore(tag.frames, *firstPicture, std::move(frame))
                                   : appendFrame(tag.frames, std::move(frame));
}

}  // namespace

bool isPictureFrame(const Tag& tag, const Frame& frame) noexcept {
    return std::memcmp(frame.id.data(), tag.framesVersion == 2 ? "PIC" : "APIC", 4) == 0;
}

std::optional<PictureFrame> parsePictureFrame(std::span<const std::uint8_t> content, std::uint8_t framesVersion,
                                              PictureProblem& problem) {
    // Encoding, MIME type and its zero, picture type, description and its terminator, picture.
    const std::size_t end = content.size();
    if (end == 0) {
        problem = PictureProblem::empty;
        return std::nullopt;
    }
    PictureFrame picture;
    picture.encoding = content[0];
    std::size_t typeAt = 0;
    if (framesVersion == 2) {
        typeAt = 1 + kImageFormatLength;
        const std::size_t formatEnd = std::min(end, typeAt);
        picture.mimeType = decodeText(kPictureEncodingLatin1, content.data() + 1, formatEnd - 1);
    } else {
        const std::size_t mimeEnd = findTerminator(kPictureEncodingLatin1, content.data(), 1, end);
        if (mimeEnd == end) {
            problem = PictureProblem::mimeTypeUnterminated;
            return std::nullopt;
        }
        picture.mimeType = decodeText(kPictureEncodingLatin1, content.data() + 1, mimeEnd - 1);
        typeAt = mimeEnd + 1;
    }
    if (typeAt >= end) {
        problem = PictureProblem::endsBeforePictureType;
        return std::nullopt;
    }
    picture.pictureType = content[typeAt];
    const std::size_t descriptionAt = typeAt + 1;
    const std::size_t descriptionEnd = findTerminator(picture.encoding, content.data(), descriptionAt, end);
    if (descriptionEnd == end) {
        problem = PictureProblem::descriptionUnterminated;
        return std::nullopt;
    }
    picture.description = decodeText(picture.encoding, content.data() + descriptionAt, descriptionEnd - descriptionAt);
    picture.pictureOffset = descriptionEnd + terminatorLength(picture.encoding);
    picture.pictureSize = end - picture.pictureOffset;
    return picture;
}

std::optional<std::uint8_t> pictureTypeOf(const Frame& frame) noexcept {
    ContentProblem ignored{};
    const auto span = version23ContentSpan(frame, ignored);
    if (!span) return std::nullopt;
    // Encoding, MIME type and its zero, picture type.
    const auto content = contentBytes(frame, *span);
    if (content.empty()) return std::nullopt;
    const std::size_t mimeEnd = findTerminator(kPictureEncodingLatin1, content.data(), 1, content.size());
    if (mimeEnd + 1 >= content.size()) return std::nullopt;
    return content[mimeEnd + 1];
}

CoverPlace findCoverPlace(const Tag& tag) noexcept {
    CoverPlace place;
    std::optional<std::size_t> firstOther;
    std::size_t at = 0;
    bool found = false;
    forEachFrame(tag.frames, [&](const Frame& frame) {
        const std::size_t here = at++;
        if (found || !isPictureFrame(tag, frame)) return;
        if (!place.firstPicture) place.firstPicture = here;
        const auto type = pictureTypeOf(frame);
        if (type == kPictureTypeFrontCover) {
            place.replaced = here;
            found = true;
        } else if (type == kPictureTypeOther && !firstOther) {
            firstOther = here;
        }
    });
    if (!found) place.replaced = firstOther;
    return place;
}

Status setCoverPicture(const char* picturePath, Tag& tag) { return putCoverPicture(picturePath, tag, nullptr); }

Status setCoverPicture(const char* picturePath, Tag& tag, const FileIdentity& mp3, std::uint64_t mp3Length) {
    const TaggedFile tagged{mp3, mp3Length};
    return putCoverPicture(picturePath, tag, &tagged);
}

}  // namespace zaver::id3
