// The library's one export: check both paths, then read, fill and write the
// tag; after a failure the thread's last error says why.
#include "ZaVerEr3EzoRavad.h"

#include "id3/convert.h"
#include "id3/picture.h"
#include "id3/reader.h"
#include "platform/platform.h"
#include "rewrite/read_snapshot.h"
#include "rewrite/writer.h"

namespace {

zaver::Status rewriteWithCover(const char* mp3Path, const char* picturePath) {
    // The picture is tested only when the MP3 is there.
    if (const zaver::Status found = zaver::pathExists(mp3Path); !found) return found;
    if (const zaver::Status found = zaver::pathExists(picturePath); !found) return found;

    // A tag that cannot be taken over is no failure: the MP3 gets a new one.
    // A file that cannot be opened or read, or a tag without the memory to
    // hold it, is: its old tag would end up behind the new one, taken for
    // audio, or lose frames.
    zaver::rewrite::ReadSnapshot seen;
    if (const zaver::Status taken = zaver::rewrite::takeSnapshot(mp3Path, seen); !taken) return taken;
    std::unique_ptr<zaver::id3::Tag> tag;
    static_assert(zaver::rewrite::kLeadLength >= zaver::id3::kTagHeaderLength);
    if (const auto header = zaver::id3::parseTagHeader(seen.lead.data(), seen.leadLength)) {
        if (const zaver::Status read = zaver::id3::readTag(mp3Path, *header, tag); !read) return read;
    }
    if (const zaver::Status converted = zaver::id3::convertForWriting(tag); !converted) return converted;
    if (!tag) tag = zaver::id3::newTag();
    if (!tag) return zaver::Cause::outOfMemory;

    // The picture is read whole before the MP3 is touched.
    if (const zaver::Status put = zaver::id3::setCoverPicture(picturePath, *tag); !put) return put;
    return zaver::rewrite::writeTag(mp3Path, *tag, seen);
}

// Every file and buffer of the call is gone by the time this returns, so
// nothing that closes or frees can touch the last error after it is set.
zaver::Status rewriteWithCoverCatching(const char* mp3Path, const char* picturePath) noexcept {
    try {
        return rewriteWithCover(mp3Path, picturePath);
    } catch (...) {
        // Nothing escapes into the host. Only memory runs out with a throw,
        // and nothing allocates once the MP3 has begun to change (the fault
        // suite's AfterTheFirstChange makes every allocation from that moment
        // fail), so a throw caught here left the MP3 as it was.
        return zaver::Cause::outOfMemory;
    }
}

}  // namespace

extern "C" ZAVER_API bool ZAVER_CALL setMp3CoverArt(const char* mp3Path, const char* picturePath) {
    const zaver::CallersLastError lastError;
    const zaver::Status status = rewriteWithCoverCatching(mp3Path, picturePath);
    lastError.set(status);
    return status.ok();
}
