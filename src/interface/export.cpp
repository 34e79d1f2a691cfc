// The library's one export: check both paths, then read, fill and write the tag.
#include "ZaVerEr3EzoRavad.h"

#include "id3/picture.h"
#include "id3/reader.h"
#include "id3/writer.h"
#include "platform/platform.h"

namespace {

bool embedCover(const char* mp3Path, const char* picturePath) {
    // The picture is tested only when the MP3 is there.
    if (!zaver::pathExists(mp3Path) || !zaver::pathExists(picturePath)) return false;

    // A tag that cannot be taken over is no failure: the MP3 gets a new one.
    // A file that cannot be opened or read, or a tag without the memory to
    // hold it, is: its old tag would end up behind the new one, taken for
    // audio, or lose frames.
    zaver::id3::ReadFailure failure = zaver::id3::ReadFailure::none;
    zaver::id3::ReadSnapshot seen;
    auto tag = zaver::id3::readTag(mp3Path, failure, seen);
    if (failure != zaver::id3::ReadFailure::none) return false;
    if (!tag) tag = zaver::id3::newTag();
    if (!tag) return false;

    // The picture is read whole before the MP3 is touched.
    if (!zaver::id3::setCoverPicture(picturePath, *tag)) return false;
    return zaver::id3::writeTag(mp3Path, *tag, seen);
}

}  // namespace

extern "C" ZAVER_API bool ZAVER_CALL setMp3CoverArt(const char* mp3Path, const char* picturePath) {
    try {
        return embedCover(mp3Path, picturePath);
    } catch (...) {
        // Nothing escapes into the host; every throw happens before the MP3 changes.
        return false;
    }
}
