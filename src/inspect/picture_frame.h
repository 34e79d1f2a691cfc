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

namespace zaver::id3 {

struct PictureFrame {
    std::uint8_t encoding = 0;
    std::string mimeType;  // UTF-8
    std::uint8_t pictureType = 0;
    std::string description;        // UTF-8
    std::size_t pictureOffset = 0;  // where the picture starts in the content
    std::size_t pictureSize = 0;
};

// Whether the frame is an attached-picture frame ("APIC").
bool isPictureFrame(const Frame& frame) noexcept;

enum class PictureProblem { empty, mimeTypeUnterminated, endsBeforePictureType, descriptionUnterminated };

// None, with the reason in `problem`, when the content ends before the
// picture starts.
std::optional<PictureFrame> parsePictureFrame(const Bytes& content, PictureProblem& problem);

// "front cover" for 3 and so on; "unknown" past the defined types.
std::string_view pictureTypeName(std::uint8_t type) noexcept;

// A picture frame's content with its fields.
struct Picture {
    Bytes content;
    PictureFrame fields;
    const std::uint8_t* bytes() const noexcept { return content.data() + fields.pictureOffset; }
};

// The first "APIC" frame of the tag, read; none when there is none or it
// cannot be read.
std::optional<Picture> firstPicture(const Tag& tag);

// The first "APIC" frame with picture type 3 (front cover) whose content can
// be read. When there is none and a picture frame was passed over because its
// content could not be read, `skipped` tells why.
std::optional<Picture> findFrontCover(const Tag& tag, std::optional<ContentProblem>& skipped);

}  // namespace zaver::id3
