// The fields of an attached-picture ("APIC") frame's content, read back:
// the counterpart of the payload that id3/picture.cpp builds. Read-only; the
// library itself never parses a picture frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame_content.h"
#include "id3/tag.h"

namespace zaver::inspect {

struct PictureFrame {
    std::uint8_t encoding = 0;
    std::string mimeType;  // UTF-8; in a 2.2 tag's "PIC" frame its three-character image format
    std::uint8_t pictureType = 0;
    std::string description;        // UTF-8
    std::size_t pictureOffset = 0;  // where the picture starts in the content
    std::size_t pictureSize = 0;
};

// Whether `frame` of `tag` is an attached-picture frame ("APIC", "PIC" in a 2.2 tag as read).
bool isPictureFrame(const id3::Tag& tag, const id3::Frame& frame) noexcept;

enum class PictureProblem { empty, mimeTypeUnterminated, endsBeforePictureType, descriptionUnterminated };

// The content of a picture frame of a tag whose frames have the form of
// `framesVersion` (Tag::framesVersion). None, with the reason in `problem`,
// when the content ends before the picture starts.
std::optional<PictureFrame> parsePictureFrame(const id3::Bytes& content, std::uint8_t framesVersion,
                                              PictureProblem& problem);

// "front cover" for 3 and so on; "unknown" past the defined types.
std::string_view pictureTypeName(std::uint8_t type) noexcept;

// A picture frame's content with its fields.
struct Picture {
    id3::Bytes content;
    PictureFrame fields;
    const std::uint8_t* bytes() const noexcept { return content.data() + fields.pictureOffset; }
};

// The first picture frame of the tag, read; none when there is none or it
// cannot be read.
std::optional<Picture> firstPicture(const id3::Tag& tag);

// The first picture frame with picture type 3 (front cover) whose content can
// be read. When there is none and a picture frame was passed over because its
// content could not be read, `skipped` tells why.
std::optional<Picture> findFrontCover(const id3::Tag& tag, std::optional<id3::ContentProblem>& skipped);

}  // namespace zaver::inspect
