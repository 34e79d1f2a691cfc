#include "frame_form.h"

#include <new>
#include <optional>

#include "codec.h"
#include "synch.h"

namespace zaver::id3 {
namespace {

constexpr std::uint8_t kV24StatusFlags =
    kFrameV24StatusTagAlterPreservation | kFrameV24StatusFileAlterPreservation | kFrameV24StatusReadOnly;
// The status bits stand one place further left in version 2.3.
static_assert((kV24StatusFlags << 1) ==
              (kFrameV23StatusTagAlterPreservation | kFrameV23StatusFileAlterPreservation | kFrameV23StatusReadOnly));

constexpr std::size_t kDataLengthIndicatorLength = 4;

bool has(std::uint8_t flags, std::uint8_t bit) noexcept { return (flags & bit) != 0; }

}  // namespace

Status toVersion23Form(Frame& frame, bool tagUnsynchronised) noexcept {
    const std::uint8_t status = frame.flags[0];
    const std::uint8_t format = frame.flags[1];
    if (status == 0 && format == 0 && !tagUnsynchronised) return {};

    const bool grouped = has(format, kFrameV24FormatGrouping);
    const bool compressed = has(format, kFrameV24FormatCompression);
    const bool encrypted = has(format, kFrameV24FormatEncryption);
    const bool withDataLength = has(format, kFrameV24FormatDataLengthIndicator);
    // Without its data length a compressed frame cannot get the decompressed
    // size that version 2.3 puts in front of its data.
    if (compressed && !withDataLength) {
        frame.keptAsRead = ContentProblem::compressed;
        return {};
    }

    try {
        const std::uint8_t* data = frame.data();
        std::size_t length = static_cast<std::size_t>(frame.size);
        std::optional<Bytes> resynchronised;
        if ((has(format, kFrameV24FormatUnsynchronisation) || tagUnsynchronised) &&
            hasUnsynchronisation(data, length)) {
            resynchronised = resynchronise(data, length);
            data = resynchronised->data();
            length = resynchronised->size();
        }

        const std::size_t announced = (grouped ? 1u : 0u) + (encrypted ? 1u : 0u) +
                                      (withDataLength ? kDataLengthIndicatorLength : 0u);
        if (announced > length) {
            frame.keptAsRead = ContentProblem::shorterThanFlags;
            return {};
        }

        std::size_t at = 0;
        const std::uint8_t groupId = grouped ? data[at++] : 0;
        const std::uint8_t method = encrypted ? data[at++] : 0;
        std::int32_t dataLength = 0;
        if (withDataLength) {
            dataLength = decodeSynchsafe(readBigEndian(data, kDataLengthIndicatorLength, at));
            at += kDataLengthIndicatorLength;
        }

        const std::uint8_t status23 = static_cast<std::uint8_t>((status & kV24StatusFlags) << 1);
        const std::uint8_t format23 = static_cast<std::uint8_t>((compressed ? kFrameV23FormatCompression : 0) |
                                                                (encrypted ? kFrameV23FormatEncryption : 0) |
                                                                (grouped ? kFrameV23FormatGrouping : 0));
        // Only the flags change: the data stays where it is, shared. (With
        // both, the group id and the method byte swap places.)
        if (!resynchronised && !withDataLength && !(grouped && encrypted)) {
            frame.flags = {status23, format23};
            return {};
        }
        Bytes converted;
        converted.reserve(length - at + (compressed ? kDataLengthIndicatorLength : 0) + 2);
        if (compressed) {
            const auto size = toBigEndian32(dataLength);
            converted.insert(converted.end(), size.begin(), size.end());
        }
        if (encrypted) converted.push_back(method);
        if (grouped) converted.push_back(groupId);
        converted.insert(converted.end(), data + at, data + length);
        if (const Status set = frame.setData(std::move(converted)); !set) return set;
        frame.flags = {status23, format23};
        return {};
    } catch (const std::bad_alloc&) {
        return Cause::outOfMemory;
    }
}

}  // namespace zaver::id3
