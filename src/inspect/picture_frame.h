// Attached-picture frames read back for showing and taking out: each
// picture's type by name, the first picture and the front cover with their
// content. The fields themselves are read by id3/picture.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "id3/frame_content.h"
#include "id3/picture.h"
#include "id3/tag.h"

namespace zaver::inspect {

// The fields of a picture frame are read where the frame is built.
using id3::isPictureFrame;
using id3::parsePictureFrame;
using id3::PictureFrame;
using id3::PictureProblem;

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

// The picture frame whose content an embed's cover takes (id3::findCoverPlace),
// read; none when the cover would go into a new frame or that frame cannot
// be read. `tag` has its written form.
std::optional<Picture> pictureCoverReplaces(const id3::Tag& tag);

// The first picture frame with picture type 3 (front cover) whose content can
// be read. When there is none and a picture frame was passed over because its
// content could not be read, `skipped` tells why.
std::optional<Picture> findFrontCover(const id3::Tag& tag, std::optional<id3::ContentProblem>& skipped);

}  // namespace zaver::inspect
