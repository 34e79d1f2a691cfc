#include "frame_content.h"

#include <new>

#include "frame_form.h"

namespace zaver::id3 {
namespace {

struct FormatFlags {
    bool compressed = false;
    bool encrypted = false;
    std::size_t extraBytes = 0;  // decompressed size, encryption method, group id
};

constexpr std::size_t bytesIf(bool present, std::size_t count) noexcept { return present ? count : 0; }

// The flags of a frame in its version 2.3 form.
FormatFlags formatFlags(std::uint8_t flags) noexcept {
    FormatFlags format;
    format.compressed = (flags & kFrameV23FormatCompression) != 0;
    format.encrypted = (flags & kFrameV23FormatEncryption) != 0;
    format.extraBytes = bytesIf(format.compressed, 4) + bytesIf(format.encrypted, 1) +
                        bytesIf((flags & kFrameV23FormatGrouping) != 0, 1);
    return format;
}

// The content of a frame in its version 2.3 form.
std::optional<Bytes> version23Content(const Frame& frame, ContentProblem& problem) {
    const auto span = version23ContentSpan(frame, problem);
    if (!span) return std::nullopt;
    const auto content = contentBytes(frame, *span);
    return Bytes(content.begin(), content.end());
}

}  // namespace

std::optional<ContentSpan> version23ContentSpan(const Frame& frame, ContentProblem& problem) noexcept {
    // Its flags are 2.4's, which read as 2.3's would say other things.
    if (frame.keptAsRead) {
        problem = *frame.keptAsRead;
        return std::nullopt;
    }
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

std::optional<Bytes> frameContent(const Tag& tag, const Frame& frame, ContentProblem& problem) {
    switch (tag.framesVersion) {
    case 2:  // no frame flags
        return Bytes(frame.data(), frame.data() + frame.size);
    case 4: {
        // Read through its 2.3 form: one rule for what the 2.4 flags announce.
        Frame copy = frame;
        const bool unsynchronised = (tag.header.flags & kTagFlagUnsynchronisation) != 0;
        if (!toVersion23Form(copy, unsynchronised)) throw std::bad_alloc();
        return version23Content(copy, problem);
    }
    default:
        return version23Content(frame, problem);
    }
}

}  // namespace zaver::id3
