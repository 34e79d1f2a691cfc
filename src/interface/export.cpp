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

#include "id3/render.h"
#include "interface/cover_tag.h"
#include "platform/platform.h"
#include "rewrite/writer.h"

namespace {

zaver::Status rewriteWithCover(const char* mp3Path, const char* picturePath) {
    zaver::rewrite::ReadSnapshot seen;
    std::unique_ptr<zaver::id3::Tag> tag;
    if (const zaver::Status made = zaver::tagWithCover(mp3Path, picturePath, seen, tag); !made) return made;
    return zaver::rewrite::writeTag(mp3Path, zaver::id3::RenderedTag(*tag), seen);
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
