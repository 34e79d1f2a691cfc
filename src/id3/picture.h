// The attached-picture frame ("APIC") that carries the front cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "tag.h"

namespace zaver {
struct FileIdentity;
}

namespace zaver::id3 {

inline constexpr std::uint8_t kPictureTypeOther = 0x00;
inline constexpr std::uint8_t kPictureTypeFrontCover = 0x03;
inline constexpr std::uint8_t kPictureEncodingLatin1 = 0x00;

// Length of the payload's leading fields as this library writes them:
// encoding, MIME type and its terminator, picture type, empty description.
constexpr std::size_t pictureHeaderLength(std::string_view mimeType) noexcept { return mimeType.size() + 4; }

// Whether `n` picture bytes labelled `mimeType` fit into a frame (a signed
// 32-bit size) and a tag (a synchsafe size).
bool pictureFitsInTag(std::uint64_t n, std::string_view mimeType) noexcept;

// Puts the whole picture file into the tag as its front cover: into the
// first "APIC" frame whose picture type is front cover, else into the first
// of type "other" (taggers label covers so), else into a new "APIC" frame;
// that frame then stands first among the pictures, where players look, and
// no picture of another type, or one whose type cannot be read, is ever
// overwritten. A failure, with the tag untouched, when the picture cannot be
// read whole or can never fit into a tag.
Status setCoverPicture(const char* picturePath, Tag& tag);

// As above; an invalid argument, with the tag untouched, when the picture
// file is the MP3, whose identity and length the reader found: a host that
// passes one path twice, or the song by a second name or through a link,
// would have it embedded into itself.
Status setCoverPicture(const char* picturePath, Tag& tag, const FileIdentity& mp3, std::uint64_t mp3Length);

// "image/png" when the text after the last '.' of the path is exactly "png";
// "image/jpeg" otherwise. The picture's content is never examined.
std::string_view mimeTypeForPath(std::string_view path) noexcept;

// Gives `frame` the id "APIC" and the payload for `n` picture bytes; too
// large or out of memory, with the frame unchanged, as Frame::setData.
// Throws std::bad_alloc when the payload cannot be made.
Status fillPictureFrame(const std::uint8_t* bytes, std::string_view mimeType, std::size_t n, Frame& frame);

// The fields of an "APIC" frame's content, read back.
struct PictureFrame {
    std::uint8_t encoding = 0;
    std::string mimeType;  // UTF-8; in a 2.2 tag's "PIC" frame its three-character image format
    std::uint8_t pictureType = 0;
    std::string description;        // UTF-8
    std::size_t pictureOffset = 0;  // where the picture starts in the content
    std::size_t pictureSize = 0;
};

// Whether `frame` of `tag` is an attached-picture frame ("APIC", "PIC" in a 2.2 tag as read).
bool isPictureFrame(const Tag& tag, const Frame& frame) noexcept;

enum class PictureProblem { empty, mimeTypeUnterminated, endsBeforePictureType, descriptionUnterminated };

// The content of a picture frame of a tag whose frames have the form of
// `framesVersion` (Tag::framesVersion). None, with the reason in `problem`,
// when the content ends before the picture starts.
std::optional<PictureFrame> parsePictureFrame(std::span<const std::uint8_t> content, std::uint8_t framesVersion,
                                              PictureProblem& problem);

// The picture type of an "APIC" frame in its written (2.3) form; none when
// its content cannot be read (compressed, encrypted) or ends before the type.
std::optional<std::uint8_t> pictureTypeOf(const Frame& frame) noexcept;

// Where the cover goes in `tag`, whose frames have their written form, by
// their places in list order from 0: the first picture frame, where the
// cover then stands, and the one whose content it takes (the first front
// cover, else the first "other"; none when it goes into a new frame).
struct CoverPlace {
    std::optional<std::size_t> firstPicture;
    std::optional<std::size_t> replaced;
};
CoverPlace findCoverPlace(const Tag& tag) noexcept;

}  // namespace zaver::id3
