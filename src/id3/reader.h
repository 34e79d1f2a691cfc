// Reads an existing ID3v2.2, v2.3 or v2.4 tag from the start of an MP3 file
// as the file holds it: its header, its frames under their own ids and in
// their own form. convert.h makes it what is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/status.h"
#include "tag.h"

namespace zaver {
class File;
}

namespace zaver::id3 {

// The header from the first `length` bytes of a tag, or none when they are
// no ID3v2 header.
std::optional<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length) noexcept;

// The tag that `header`, parsed from the first bytes of the file named by
// the UTF-8 `path`, begins. None, as a success, when there is none to take
// over (another version, a file that ends inside its tag); a failure when
// the file cannot be opened or read or memory for the tag runs out, since
// going on with a new tag would put the old one behind it, taken for audio.
// Reports "Error opening file" and "Could not allocate buffer" on standard
// error.
Status readTag(const char* path, const TagHeader& header, std::unique_ptr<Tag>& tag);

// The bytes a tag takes at the start of its file, header included.
inline std::uint64_t tagLength(const TagHeader& header) noexcept {
    return kTagHeaderLength + static_cast<std::uint64_t>(header.size);
}
// A 2.4 tag with the footer flag carries a footer behind its frames,
// outside its size. The 10 bytes at `candidate` are that footer when they
// are "3DI" with the version and size bytes of the header at `header`
// (flags are not compared); anything else there belongs to what follows.
inline bool announcesFooter(const TagHeader& header) noexcept {
    return header.major == 4 && (header.flags & kTagFlagFooter) != 0;
}
bool isTagFooter(const std::uint8_t* header, const std::uint8_t* candidate) noexcept;
// What a tag taken over from its file took there, footer included: the
// bytes its replacement takes the place of.
inline std::uint64_t takenOverLength(const Tag& tag) noexcept {
    return tag.body ? tagLength(tag.header) + tag.body->footerLength : 0;
}
// A tag that claims more bytes than its file holds is never taken over.
inline bool tagFitsInFile(const TagHeader& header, std::uint64_t fileLength) noexcept {
    return tagLength(header) <= fileLength;
}

// Reading a tag from a file through the platform layer, in the steps that
// readTag and the read-only side's inspectTagFile share: open and take the
// length, then (once the header has said how long the tag is) get room for
// the whole tag and read it from the start. Neither step prints or decides
// what a failure means.
struct TagSource {
    std::unique_ptr<File> file;  // none when the open failed
    std::uint64_t length = 0;
    Status why;                  // the open's or the length's failure
};
TagSource openTagSource(const char* path);

// The `tagLength(header)` bytes from the current position of `file`, which
// the caller has put at the file's start, header included, and the 2.4
// footer behind them when the header announces one and one is there.
// `fileLength` is at least `tagLength(header)`. None, as a success, when the
// file ends inside its tag; out of memory when there is no room for the tag.
Status readTagBytes(File& file, const TagHeader& header, std::uint64_t fileLength, std::shared_ptr<Bytes>& bytes);

// `bytes` begins with the tag header, and may go on with its footer. Frames
// share `bytes` (or, for an unsynchronised 2.2 or 2.3 tag, its
// resynchronised copy). None, as a success, when `bytes` hold no tag of a
// version taken over or end inside it; out of memory when it runs out.
Status parseTag(SharedBytes bytes, std::unique_ptr<Tag>& tag);
// The same from a copy of `length` bytes, for tests and fuzz targets: none
// also when memory runs out.
std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length);

}  // namespace zaver::id3
