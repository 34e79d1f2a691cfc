// The library's one export: check both paths, then read, fill and write the
// tag; after a failure the thread's last error says why.
//
// The header declares the result bool, which a host that reads AL gets. The
// definition returns it in the whole register: VB6's Long, Delphi's BOOL,
// ctypes' default c_int and .NET's default marshalling read 4 bytes or
// more, and would take a false with stray upper bits for a true. The
// header's declaration is kept under another name so that this one may
// differ from it in its result alone.
#define setMp3CoverArt setMp3CoverArtAsDeclared
#include "ZaVerEr3EzoRavad.h"
#undef setMp3CoverArt

#include <cstdint>

#include "id3/convert.h"
#include "id3/id3v1.h"
#include "id3/picture.h"
#include "id3/picture_signature.h"
#include "id3/reader.h"
#include "id3/take_over.h"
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
    // A picture given as the MP3 (the arguments swapped) is never tagged.
    static_assert(zaver::rewrite::kLeadLength >= zaver::id3::kPictureSignatureLength);
    if (zaver::id3::pictureSignature(seen.lead.data(), seen.leadLength) != zaver::id3::PictureSignature::none) {
        return zaver::Cause::invalidArgument;
    }
    zaver::id3::SongTag song;
    static_assert(zaver::rewrite::kLeadLength >= zaver::id3::kTagHeaderLength);
    if (const auto header = zaver::id3::parseTagHeader(seen.lead.data(), seen.leadLength)) {
        const zaver::Status read = zaver::id3::readSongTag(mp3Path, *header, zaver::id3::KeepHeld::no, song);
        if (!read) return read;
    }
    std::unique_ptr<zaver::id3::Tag> tag = std::move(song.tag);
    if (!tag) {
        // No ID3v2 tag taken over: the new one begins with the ID3v1 tag's fields, if any.
        zaver::Status why;
        const auto v1 = zaver::id3::readId3v1File(mp3Path, why);
        if (!why) return why;
        if (const zaver::Status made = zaver::id3::newTagForWriting(v1 ? &*v1 : nullptr, tag); !made) return made;
    }

    // The picture is read whole before the MP3 is touched, and is not the MP3.
    if (const zaver::Status put = zaver::id3::setCoverPicture(picturePath, *tag, seen.identity, seen.length); !put) {
        return put;
    }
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

// The parameters and the calling convention are the header's (unevaluated:
// the declared name is never linked).
static_assert(sizeof(static_cast<bool(ZAVER_CALL*)(const char*, const char*)>(&setMp3CoverArtAsDeclared)) != 0);

// 0 or 1 in the whole of EAX (RAX on 64 bits).
extern "C" ZAVER_API std::uintptr_t ZAVER_CALL setMp3CoverArt(const char* mp3Path, const char* picturePath) {
    const zaver::CallersLastError lastError;
    const zaver::Status status = rewriteWithCoverCatching(mp3Path, picturePath);
    lastError.set(status);
    return status.ok() ? 1 : 0;
}
