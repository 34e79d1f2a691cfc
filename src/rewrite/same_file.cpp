#include "same_file.h"

#include <algorithm>

#include "platform/platform.h"

namespace zaver::rewrite {

namespace {

// Whether the MP3 begins with exactly `expected`; a failure with the read's
// reason when reading fails.
Status beginsWith(File& mp3, const std::uint8_t* expected, std::size_t length, CopyBuffer& buffer, bool& same) {
    same = true;
    if (const Status sought = mp3.seek(0); !sought) return sought;
    for (std::size_t offset = 0; same && offset < length;) {
        const std::size_t want = std::min(length - offset, buffer.size());
        std::size_t got = 0;
        if (const Status read = mp3.read(buffer.data(), want, got); !read) return read;
        same = got == want && std::equal(buffer.data(), buffer.data() + got, expected + offset);
        offset += got;
    }
    return {};
}

}  // namespace

Status sameFileAsRead(File& mp3, const id3::TagAsRead& old, const ReadSnapshot& seen, std::uint64_t length,
                      CopyBuffer& buffer) {
    FileIdentity identity;
    if (const Status asked = mp3.identity(identity); !asked) return asked;
    bool same = identity == seen.identity;
    if (same && old.bytes) {
        const id3::Bytes& read = *old.bytes;
        if (const Status compared = beginsWith(mp3, read.data(), read.size(), buffer, same); !compared) return compared;
    } else if (same) {
        same = length == seen.length;
        if (same) {
            const Status compared = beginsWith(mp3, seen.lead.data(), seen.leadLength, buffer, same);
            if (!compared) return compared;
        }
    }
    return same ? Status() : Status(Cause::changed);
}

}  // namespace zaver::rewrite
