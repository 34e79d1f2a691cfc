// Takes over an existing ID3v2.2, v2.3 or v2.4 tag from the start of an MP3 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/status.h"
#include "tag.h"

namespace zaver {
class File;
}

namespace zaver::id3 {

struct ReadSnapshot;  // read_snapshot.h

// The tag at the start of the file named by the UTF-8 `path`, or none when
// there is none to take over (no tag, another version, a 2.2 tag that
// version 2.3 cannot hold, a file that ends inside its tag) or reading
// failed. Reports "Error opening file" and "Could not allocate buffer" on
// standard error.
std::unique_ptr<Tag> readTag(const char* path);
// As above; `why` tells a failure (the file could not be opened or read, no
// memory for its tag, a frame or the frame list) from a file without a tag
// to take over, where it stays a success: going on with a new tag after a
// failure would put the old one behind it, taken for audio.
std::unique_ptr<Tag> readTag(const char* path, Status& why);
// As above; `seen` tells the writer which file the header came from and how
// it began. Another file renamed over the path before the second open would
// have its tag read by the first one's length: the writer refuses it then,
// since it is not the file that `seen` names.
std::unique_ptr<Tag> readTag(const char* path, Status& why, ReadSnapshot& seen);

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
// what a failure means; `why` says what failed.
struct TagFile {
    std::unique_ptr<File> file;  // none when the open failed
    std::uint64_t length = 0;
    Status why;                  // the open's or the length's failure
};
TagFile openTagFile(const char* path);

// The `tagLength(header)` bytes from the current position of `file`, which
// the caller has put at the file's start, header included, and the 2.4
// footer behind them when the header announces one and one is there.
// `fileLength` is at least `tagLength(header)`. None when the file ends
// inside its tag, and on a failure, which `why` tells: out of memory when
// there is no room for the tag.
std::shared_ptr<Bytes> readTagBytes(File& file, const TagHeader& header, std::uint64_t fileLength, Status& why);

// The header from the file's first 10 bytes, or none.
std::unique_ptr<TagHeader> probeTagHeader(const char* path);

std::unique_ptr<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length);

// `bytes` begins with the tag header, and may go on with its footer. Frames that are carried as they stand
// share `bytes`; those that had to change own their data.
std::unique_ptr<Tag> parseTag(SharedBytes bytes);
std::unique_ptr<Tag> parseTag(SharedBytes bytes, Status& why);
std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length);

// The frame at `offset` in the frame area that starts at `areaStart` in
// `storage` and is `areaLength` bytes long; none at padding or when the frame
// does not fit.
std::unique_ptr<Frame> parseFrame(const SharedBytes& storage, std::size_t areaStart, std::size_t areaLength,
                                  std::size_t offset, int versionClass);

}  // namespace zaver::id3
