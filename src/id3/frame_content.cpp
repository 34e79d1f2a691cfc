#include "frame_content.h"

namespace zaver::id3 {
namespace {

struct FormatFlags {
    bool compressed = false;
    bool encrypted = false;
    bool unsynchronised = false;
    std::size_t extraBytes = 0;  // group id, encryption method, sizes
};

constexpr std::size_t bytesIf(bool present, std::size_t count) noexcept { return present ? count : 0; }

FormatFlags formatFlags(std::uint8_t flags, const TagHeader& header) {
    FormatFlags format;
    const bool tagUnsynchronised = (header.flags & kTagFlagUnsynchronisation) != 0;
    if (header.major == 4) {
        format.compressed = (flags & kFrameV24FormatCompression) != 0;
        format.encrypted = (flags & kFrameV24FormatEncryption) != 0;
        format.unsynchronised = (flags & kFrameV24FormatUnsynchronisation) != 0 || tagUnsynchronised;
        format.extraBytes = bytesIf((flags & kFrameV24FormatGrouping) != 0, 1) + bytesIf(format.encrypted, 1) +
                            bytesIf((flags & kFrameV24FormatDataLengthIndicator) != 0, 4);
    } else {
        format.compressed = (flags & kFrameV23FormatCompression) != 0;
        format.encrypted = (flags & kFrameV23FormatEncryption) != 0;
        // In 2.3 the whole tag is unsynchronised or none of it; undoing it per
        // frame is right for every frame whose header has no 0xFF in it.
        format.unsynchronised = tagUnsynchronised;
        format.extraBytes = bytesIf(format.compressed, 4) + bytesIf(format.encrypted, 1) +
                            bytesIf((flags & kFrameV23FormatGrouping) != 0, 1);
    }
    return format;
}

}  // namespace

std::optional<Bytes> frameContent(const Frame& frame, const TagHeader& header, ContentProblem& problem) {
    const FormatFlags format = formatFlags(frame.flags[1], header);
    if (format.compressed) {
        problem = ContentProblem::compressed;
        return std::nullopt;
    }
    if (format.encrypted) {
        problem = ContentProblem::encrypted;
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(frame.size);
    if (size < format.extraBytes) {
        problem = ContentProblem::shorterThanFlags;
        return std::nullopt;
    }
    const std::uint8_t* data = frame.data();
    Bytes content;
    content.reserve(size - format.extraBytes);
    for (std::size_t i = format.extraBytes; i < size; ++i) {
        content.push_back(data[i]);
        // A zero byte after 0xFF was put there by unsynchronisation.
        if (format.unsynchronised && data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
    }
    return content;
}

}  // namespace zaver::id3
