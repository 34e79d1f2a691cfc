#include "frame_content.h"

namespace mp3cover {
namespace {

struct FormatFlags {
    bool compressed = false;
    bool encrypted = false;
    std::size_t extraBytes = 0;  // decompressed size, encryption method, group id
};

// The reader gives every frame in its version 2.3 form, resynchronised,
// whatever version the tag had.
FormatFlags formatFlags(std::uint8_t flags) {
    FormatFlags format;
    format.compressed = (flags & zaver::id3::kFrameV23FormatCompression) != 0;
    format.encrypted = (flags & zaver::id3::kFrameV23FormatEncryption) != 0;
    format.extraBytes = (format.compressed ? 4u : 0u) + (format.encrypted ? 1u : 0u) +
                        ((flags & zaver::id3::kFrameV23FormatGrouping) != 0 ? 1u : 0u);
    return format;
}

}  // namespace

std::optional<Bytes> frameContent(const zaver::id3::Frame& frame, const zaver::id3::TagHeader&,
                                  std::string& problem) {
    const FormatFlags format = formatFlags(frame.flags[1]);
    if (format.compressed) {
        problem = "compressed, not decoded";
        return std::nullopt;
    }
    if (format.encrypted) {
        problem = "encrypted, not decoded";
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(frame.size);
    if (size < format.extraBytes) {
        problem = "shorter than its flags promise";
        return std::nullopt;
    }
    const std::uint8_t* data = frame.data();
    return Bytes(data + format.extraBytes, data + size);
}

}  // namespace mp3cover
