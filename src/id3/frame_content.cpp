#include "frame_content.h"

namespace zaver::id3 {
namespace {

struct FormatFlags {
    bool compressed = false;
    bool encrypted = false;
    std::size_t extraBytes = 0;  // decompressed size, encryption method, group id
};

constexpr std::size_t bytesIf(bool present, std::size_t count) noexcept { return present ? count : 0; }

// The reader gives every frame in its version 2.3 form, resynchronised,
// whatever version the tag had.
FormatFlags formatFlags(std::uint8_t flags) noexcept {
    FormatFlags format;
    format.compressed = (flags & kFrameV23FormatCompression) != 0;
    format.encrypted = (flags & kFrameV23FormatEncryption) != 0;
    format.extraBytes = bytesIf(format.compressed, 4) + bytesIf(format.encrypted, 1) +
                        bytesIf((flags & kFrameV23FormatGrouping) != 0, 1);
    return format;
}

}  // namespace

std::optional<ContentSpan> frameContentSpan(const Frame& frame, ContentProblem& problem) noexcept {
    const FormatFlags format = formatFlags(frame.flags[1]);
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
    return ContentSpan{format.extraBytes, size - format.extraBytes};
}

std::optional<Bytes> frameContent(const Frame& frame, ContentProblem& problem) {
    const auto span = frameContentSpan(frame, problem);
    if (!span) return std::nullopt;
    const auto content = contentBytes(frame, *span);
    return Bytes(content.begin(), content.end());
}

}  // namespace zaver::id3
