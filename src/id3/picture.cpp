#include "picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "codec.h"
#include "platform/platform.h"

namespace zaver::id3 {
namespace {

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

// The picture file's whole content behind the payload's leading fields, or
// none when it cannot be read whole or could never fit into a tag.
std::optional<Bytes> readPicturePayload(const char* picturePath, std::string_view mimeType, Status& why) {
    auto file = openUtf8(picturePath, "rb", why);
    if (!file) return std::nullopt;
    std::uint64_t n = 0;
    if (why = file->size(n); !why) return std::nullopt;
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

Status setCoverPicture(const char* picturePath, Tag& tag) {
    if (picturePath == nullptr) return Cause::invalidArgument;
    const std::string_view mimeType = mimeTypeForPath(picturePath);
    Status why;
    std::optional<Bytes> payload = readPicturePayload(picturePath, mimeType, why);
    if (!payload) return why;

    if (Frame* existing = findFrame(tag.frames, "APIC")) {
        if (const Status adopted = adopt(*existing, std::move(*payload)); !adopted) return adopted;
        // The new picture is neither compressed, encrypted nor grouped; a
        // format byte that says otherwise makes readers drop it.
        existing->flags[1] = 0;
        return {};
    }

    auto frame = newFrame();
    if (!frame) return Cause::outOfMemory;
    if (const Status adopted = adopt(*frame, std::move(*payload)); !adopted) return adopted;
    return appendFrame(tag.frames, std::move(frame));
}

}  // namespace zaver::id3
