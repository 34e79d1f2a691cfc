// Takes over an existing ID3v2.3 or v2.4 tag from the start of an MP3 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "read_snapshot.h"
#include "tag.h"

namespace zaver::id3 {

// Why reading gave no tag when that is a failure, not a file without a tag
// to take over: going on with a new tag would put the old one behind it,
// taken for audio.
enum class ReadFailure {
    None,
    CannotOpen,   // the file could not be opened for reading
    CannotRead,   // it was opened but a read or its length failed
    OutOfMemory,  // the tag's buffer, a frame or the frame list
};

// The tag at the start of the file named by the UTF-8 `path`, or none when
// there is none to take over (no tag, another version, a file that ends
// inside its tag) or reading failed. Reports "Error opening file" and "Could
// not allocate buffer" on standard error.
std::unique_ptr<Tag> readTag(const char* path);
// As above; `failure` tells a failure from a file without a tag.
std::unique_ptr<Tag> readTag(const char* path, ReadFailure& failure);
// As above; `seen` tells the writer which file the header came from and how
// it began. Another file renamed over the path before the second open would
// have its tag read by the first one's length: the writer refuses it then,
// since it is not the file that `seen` names.
std::unique_ptr<Tag> readTag(const char* path, ReadFailure& failure, ReadSnapshot& seen);

// The bytes a tag takes at the start of its file, header included.
inline std::uint64_t tagLength(const TagHeader& header) noexcept {
    return kTagHeaderLength + static_cast<std::uint64_t>(header.size);
}
// A tag that claims more bytes than its file holds is never taken over.
inline bool tagFitsInFile(const TagHeader& header, std::uint64_t fileLength) noexcept {
    return tagLength(header) <= fileLength;
}

// The header from the file's first 10 bytes, or none.
std::unique_ptr<TagHeader> probeTagHeader(const char* path);

std::unique_ptr<TagHeader> parseTagHeader(const std::uint8_t* bytes, std::size_t length);

// `bytes` begins with the tag header. Frames that are carried as they stand
// share `bytes`; those that had to change own their data.
std::unique_ptr<Tag> parseTag(SharedBytes bytes);
std::unique_ptr<Tag> parseTag(SharedBytes bytes, ReadFailure& failure);
std::unique_ptr<Tag> parseTag(const std::uint8_t* bytes, std::size_t length);

// The frame at `offset` in the frame area that starts at `areaStart` in
// `storage` and is `areaLength` bytes long; none at padding or when the frame
// does not fit.
std::unique_ptr<Frame> parseFrame(const SharedBytes& storage, std::size_t areaStart, std::size_t areaLength,
                                  std::size_t offset, int versionClass);

}  // namespace zaver::id3
